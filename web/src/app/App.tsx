import { useEffect, useMemo, useState } from "react";
import { AccountProvider, useAccount } from "../account";
import { accountStore } from "../account/store";
import { DictationProvider, useDictation } from "../dictation";
import { mainDictation } from "../dictation/main";
import { ViewFrame } from "../upgrade";
import { nativeBridge } from "../native";
import { useSettings } from "../settings";
import { currentLabel } from "../shell/core";
import { ShellWindow } from "../shell/window";

/** The main window's application; its first page comes from the address's "page" parameter. */
export default function App() {
  const settings = useSettings();
  const page = useMemo(() => new URLSearchParams(window.location.search).get("page") ?? "home", []);
  const mainWindow = useMemo(() => new ShellWindow(currentLabel()), []);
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
