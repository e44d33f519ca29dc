import { useEffect, useMemo, useState } from "react";
import { AccountProvider, useAccount } from "../account";
import { accountStore } from "../account/store";
import { DictationProvider, useDictation } from "../dictation";
import { mainDictation } from "../dictation/main";
import { InsightsPage } from "../features/insights";
import { AudioPlaybackProvider, createMainPlayback } from "../features/playback";
import { VocabularyPage } from "../features/vocabulary";
import { Spinner, ViewFrame } from "../upgrade";
import { nativeBridge } from "../native";
import { useSettings } from "../settings";
import { currentLabel } from "../shell/core";
import { ShellWindow } from "../shell/window";

/** The main window's application; its first page comes from the address's "page" parameter. */
export default function App() {
  const settings = useSettings();
  const page = useMemo(() => new URLSearchParams(window.location.search).get("page") ?? "home", []);
  const mainWindow = useMemo(() => new ShellWindow(currentLabel()), []);
  const playback = useMemo(() => createMainPlayback(accountStore()), []);
  const [update, setUpdate] = useState<string | null>(null);
  useEffect(() => {
    const unlisten = nativeBridge.onUpdateReady(setUpdate);
    return () => void unlisten.then((stop) => stop());
  }, []);
  return (
    <AccountProvider store={accountStore()}>
      <DictationProvider create={mainDictation}>
        <ViewFrame title="Quillo" view="main">
          <div
            data-page={page}
            data-enabled={settings.enabled}
            data-update={update ?? undefined}
            style={{ height: 36 }}
            onMouseDown={(event) => {
              if (event.button === 0) void mainWindow.startDragging().catch(() => {});
            }}
          />
          <DictationStatus />
          <AudioPlaybackProvider store={playback}>
            <PageView page={page} />
          </AudioPlaybackProvider>
        </ViewFrame>
      </DictationProvider>
    </AccountProvider>
  );
}

/** Until the screens exist: the controller runs, its readiness and phase show, and a signed-out user can sign in. */
function DictationStatus() {
  const { dictation, state } = useDictation();
  const { account, state: signIn } = useAccount();
  return (
    <>
      <p data-dictation-phase={state.phase.type} data-online={state.online} data-outdated={state.outdated}>
        {dictation.statusText}
      </p>
      {signIn.loaded && !signIn.session && (
        <button type="button" disabled={signIn.finishingSignIn} onClick={() => void account.signIn().catch((error: unknown) => console.warn("sign-in failed", error))}>
          Sign in
        </button>
      )}
    </>
  );
}

/** Until the main window's shell exists: the screen the address names, of those built so far, under the strip. */
function PageView({ page }: { page: string }) {
  const { dictation, state } = useDictation();
  let screen;
  if (page === "insights") screen = <InsightsPage dictation={dictation} state={state} />;
  else if (page === "vocabulary") screen = state.library ? <VocabularyPage dictation={dictation} state={state} library={state.library} /> : <Spinner />;
  else return null;
  return <div style={{ position: "fixed", inset: "36px 0 0 0" }}>{screen}</div>;
}
