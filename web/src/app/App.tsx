import { AccountProvider } from "../account";
import { accountStore } from "../account/store";
import { DictationProvider } from "../dictation";
import { mainDictation } from "../dictation/main";
import { AppRoot } from "../features/shell";
import { ViewFrame } from "../upgrade";

const fill = { height: "100%", display: "flex", flexDirection: "column" } as const;

/** The main window's application over the real account store and dictation controller. */
export default function App() {
  return (
    <AccountProvider store={accountStore()}>
      <DictationProvider create={mainDictation}>
        <ViewFrame title="" view="main" style={fill}>
          <AppRoot />
        </ViewFrame>
      </DictationProvider>
    </AccountProvider>
  );
}
