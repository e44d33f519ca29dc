// Shown instead of everything else once the backend refused this version: the self-update when this
// installation can install one, else the maker's download page.
import { platformText, PrimaryButton } from "../../kit";
import { nativeBridge } from "../../native";
import { StepHeader } from "../onboarding/blocks";
import { openDownloadPage, useUpdateState } from "./updateState";
import "./update.css";

/** How often the screen asks whether the download has finished. */
export const updatePollMillis = 10_000;

export function UpdateRequiredScreen() {
  const { canInstall, ready } = useUpdateState(updatePollMillis);
  const downloadAgain = (
    <button type="button" className="q-link" onClick={openDownloadPage}>
      Or download it again
    </button>
  );
  return (
    <div className="q-update q-step-page">
      <div className="q-step-column">
        <StepHeader
          icon="download"
          title="Update Quillo"
          detail="This version no longer works with Quillo's server. The update takes a few seconds."
        />
        {canInstall && ready !== null ? (
          <div className="q-update-actions">
            <PrimaryButton onClick={() => void nativeBridge.updateInstall().catch(() => {})}>Update to version {ready}</PrimaryButton>
            {downloadAgain}
          </div>
        ) : canInstall ? (
          <div className="q-update-actions">
            <p className="q-update-faint">Downloading the update…</p>
            {downloadAgain}
          </div>
        ) : (
          <div className="q-update-actions">
            <PrimaryButton onClick={openDownloadPage}>Download the new Quillo</PrimaryButton>
            <p className="q-update-hint">{platformText.installHint}</p>
          </div>
        )}
      </div>
    </div>
  );
}
