// The guides window's page in the harness: the live page over the fake shell, in both colour schemes
// ("scheme": "dark"). Tests send "guides" events through the shell.
import type { HarnessViews } from "../../testing/harness/views";
import GuidesRoot from "./Guides";

export default {
  guides: {
    width: 960,
    height: 540,
    label: "guides",
    render: ({ params }) => (
      <div
        className={params.get("scheme") === "dark" ? "ov-backdrop overlay-dark" : "ov-backdrop"}
        style={{ height: "100%" }}
      >
        <GuidesRoot />
      </div>
    ),
  },
} satisfies HarnessViews;
