// The update screen over the fakes. Query parameters: canInstall ("0": a read-only installation), ready (the
// version already downloaded).
import type { HarnessViews } from "../../testing/harness/views";
import { UpdateRequiredScreen } from "./UpdateRequiredScreen";

export default {
  update: {
    width: 760,
    height: 560,
    render({ params, shell }) {
      shell.answer("update_state", { canInstall: params.get("canInstall") !== "0", ready: params.get("ready") });
      return <UpdateRequiredScreen />;
    },
  },
} satisfies HarnessViews;
