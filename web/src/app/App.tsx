import { useEffect, useMemo, useState } from "react";
import { AccountProvider } from "../account";
import { accountStore } from "../account/store";
import { DictationProvider, useDictation } from "../dictation";
import { mainDictation } from "../dictation/main";
import { OnboardingFlow, useOnboardingGate } from "../features/onboarding";
import { SettingsPage } from "../features/settings";
import { UpdateRequiredScreen } from "../features/update";
import { dragRegion } from "../kit";
import { nativeBridge } from "../native";
import { useSettings } from "../settings";
import { ViewFrame } from "../upgrade";
import { LibraryPages } from "./LibraryPages";

const fill = { height: "100%", display: "flex", flexDirection: "column" } as const;

/** The main window's application; its first page comes from the address's "page" parameter. */
export default function App() {
  const page = useMemo(() => new URLSearchParams(window.location.search).get("page") ?? "home", []);
  return (
    <AccountProvider store={accountStore()}>
      <DictationProvider create={mainDictation}>
        <ViewFrame title="" view="main" style={fill}>
          <Screens page={page} />
        </ViewFrame>
      </DictationProvider>
    </AccountProvider>
  );
}

type Screen = "update" | "onboarding" | "settings" | "main" | "";

/**
 * Until the main window's shell exists: the update screen once the backend refused this version, onboarding
 * while it is needed, the settings for the page "settings", else the dictation's status over the library
 * screens. The status line is always there for the tests, shown only on the last.
 */
function Screens({ page }: { page: string }) {
  const { dictation, state } = useDictation();
  const gate = useOnboardingGate();
  const settings = useSettings();
  const [update, setUpdate] = useState<string | null>(null);
  useEffect(() => {
    const unlisten = nativeBridge.onUpdateReady(setUpdate);
    return () => void unlisten.then((stop) => stop());
  }, []);

  const screen: Screen = state.outdated
    ? "update"
    : !gate.ready
      ? ""
      : gate.showing
        ? "onboarding"
        : page === "settings"
          ? "settings"
          : "main";
  return (
    <div data-screen={screen} style={{ ...fill, flex: 1, minHeight: 0 }}>
      <div
        data-page={page}
        data-enabled={settings.enabled}
        data-update={update ?? undefined}
        hidden={screen !== "main"}
        style={{ height: 36, flexShrink: 0 }}
        {...dragRegion}
      />
      <p hidden={screen !== "main"} data-dictation-phase={state.phase.type} data-online={state.online} data-outdated={state.outdated}>
        {dictation.statusText}
      </p>
      {screen === "update" && <UpdateRequiredScreen />}
      {screen === "onboarding" && <OnboardingFlow onDone={gate.finish} />}
      {screen === "settings" && <SettingsPage />}
      {screen === "main" && <LibraryPages initial={page} />}
    </div>
  );
}
