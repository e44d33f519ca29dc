import { useMemo } from "react";
import { AccountProvider } from "../account";
import { accountStore } from "../account/store";
import { DictationProvider } from "../dictation";
import { mainDictation } from "../dictation/main";
import { AudioPlaybackProvider, createMainPlayback } from "../features/playback";
import { AppRoot } from "../features/shell";
import { ViewFrame } from "../upgrade";

const fill = { height: "100%", display: "flex", flexDirection: "column" } as const;

/** The main window's application over the real account store, dictation controller and playback. */
export default function App() {
  const account = accountStore();
  const playback = useMemo(() => createMainPlayback(account), [account]);
  return (
    <AccountProvider store={account}>
      <DictationProvider create={mainDictation}>
        <AudioPlaybackProvider store={playback}>
          <ViewFrame title="" view="main" style={fill}>
            <AppRoot />
          </ViewFrame>
        </AudioPlaybackProvider>
      </DictationProvider>
    </AccountProvider>
  );
}
