// The settings page over the fakes. Query parameter: tab (the stored tab).
import type { HarnessViews } from "../../testing/harness/views";
import { SettingsPage } from "./SettingsPage";

export default {
  settings: {
    width: 860,
    height: 760,
    render({ params, shell }) {
      const tab = params.get("tab");
      if (tab) localStorage.setItem("ui.settingsTab", JSON.stringify(tab));
      shell
        .answer("plugin:app|version", "82.0.0")
        .answer("recorder_microphones", [
          { id: "pulse:vmic", name: "Desk microphone" },
          { id: "pulse:headset", name: "Headset" },
        ]);
      return <SettingsPage />;
    },
  },
} satisfies HarnessViews;
