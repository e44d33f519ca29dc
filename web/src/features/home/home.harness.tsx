// The Home screen over the fake controller. Parameters: history ("short", the default: three entries, one
// recorded and one from a web site; "long": 6 days of 5 with older and newer pages beyond them).
import { useDictation } from "../../dictation";
import { historyFixture, longHistoryFixture } from "../../testing/fixtures";
import type { HarnessContext, HarnessViews } from "../../testing/harness/views";
import { samplePng } from "../../testing/playback";
import { HomePage } from ".";

function Home() {
  const { dictation, state } = useDictation();
  if (!state.library) return null;
  return (
    <HomePage
      dictation={dictation}
      state={state}
      library={state.library}
      onOpen={(page) => {
        document.body.dataset.opened = page;
      }}
    />
  );
}

function prepare({ dictation, network, params }: HarnessContext): void {
  network.answerHttp = (request) =>
    request.url === "https://docs.example.com/favicon.ico"
      ? { status: 200, headers: [["Content-Type", "image/png"]], body: samplePng("orange") }
      : { status: 404 };
  if (params.get("history") === "long") {
    const entries = longHistoryFixture(6, 5);
    dictation.set({ entries, recordings: [entries[0]!.id], hasOlder: true, hasNewer: true });
    return;
  }
  const entries = historyFixture();
  entries[0] = { ...entries[0]!, site: "docs.example.com", bundleID: "firefox", app: "firefox" };
  dictation.set({ entries, recordings: [entries[0]!.id] });
}

export default {
  home: {
    render: (context) => {
      prepare(context);
      return <Home />;
    },
    width: 1100,
    height: 760,
  },
} satisfies HarnessViews;
