// The Insights screen over the fake controller with two months of statistics. Parameters: coach ("1": the pace
// coach on, so the bar shows its cap).
import { useDictation } from "../../dictation";
import { settingsStore } from "../../settings";
import { statsFixture } from "../../testing/fixtures";
import { samplePng } from "../../testing/playback";
import type { HarnessContext, HarnessViews } from "../../testing/harness/views";
import { InsightsPage } from ".";

function Insights() {
  const { dictation, state } = useDictation();
  return <InsightsPage dictation={dictation} state={state} />;
}

function prepare({ dictation, network, shell, params }: HarnessContext): void {
  // Stored settings outlive the page: no debugging marks.
  settingsStore.set({ debug: false });
  const library = dictation.getSnapshot().library;
  if (library) {
    const settings = { ...library.settings, speedLimit: params.get("coach") === "1" };
    dictation.set({ library: { ...library, stats: statsFixture(), settings, rules: { ...library.rules, speedLimit: 170 } } });
  }
  shell.answerWith("app_icon", (call) => (call.args.bundleId === "code" ? samplePng("blue") : new Uint8Array()));
  network.answerHttp = (request) =>
    request.url === "https://docs.example.com/favicon.ico"
      ? { status: 200, headers: [["Content-Type", "image/png"]], body: samplePng("orange") }
      : { status: 404 };
}

export default {
  insights: {
    render: (context) => {
      prepare(context);
      return <Insights />;
    },
    width: 1000,
    height: 760,
  },
} satisfies HarnessViews;
