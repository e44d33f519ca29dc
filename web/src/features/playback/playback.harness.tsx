// The playback store and the app icons over the fake backend and sound output: recordings to toggle, words to
// hear, and app icons in each of their states.
import type { HarnessContext, HarnessViews } from "../../testing/harness/views";
import { samplePng } from "../../testing/playback";
import { AppIcon, ListenButton, PlayingRing, useAudioPlayback } from ".";

function Recordings() {
  const { playback, state } = useAudioPlayback();
  return (
    <div style={{ display: "flex", gap: 12, alignItems: "center" }}>
      {["a", "b", "slow"].map((id) => (
        <button key={id} type="button" className="q-button" data-entry={id} onClick={() => void playback.toggleRecording(id)}>
          {state.playing === id ? "Stop" : "Play"} {id}
        </button>
      ))}
      {state.span && <PlayingRing span={state.span} />}
    </div>
  );
}

const icons: { label: string; bundleID?: string; site?: string }[] = [
  { label: "app without an image", bundleID: "gedit" },
  { label: "app with an image", bundleID: "code" },
  { label: "browser with a site", bundleID: "firefox", site: "docs.example.com" },
  { label: "terminal with a site", bundleID: "net.kovidgoyal.kitty", site: "docs.example.com" },
  { label: "site without an icon", bundleID: "firefox", site: "news.example.org" },
  { label: "private site", bundleID: "firefox", site: "192.168.1.1" },
];

function Playback({ shell, network }: HarnessContext) {
  shell.answerWith("app_icon", (call) => (call.args.bundleId === "code" ? samplePng("blue") : new Uint8Array()));
  network.answerHttp = (request) =>
    request.url === "https://docs.example.com/favicon.ico"
      ? { status: 200, headers: [["Content-Type", "image/png"]], body: samplePng("orange") }
      : { status: 404 };
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 20, padding: 20 }}>
      <Recordings />
      <div style={{ display: "flex", gap: 12, alignItems: "center" }}>
        <ListenButton text="crucial" />
        <ListenButton text="reckon" prefetch />
      </div>
      <div style={{ display: "flex", gap: 24 }}>
        {icons.map((icon) => (
          <span key={icon.label} data-icon-case={icon.label} style={{ padding: 4 }}>
            <AppIcon bundleID={icon.bundleID} site={icon.site} size={32} />
          </span>
        ))}
      </div>
    </div>
  );
}

export default {
  playback: { render: (context) => <Playback {...context} />, width: 520, height: 200 },
} satisfies HarnessViews;
