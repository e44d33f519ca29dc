// The "Developer" tab: the version, what each kind of app lets dictation read, debug mode, the backend, and the
// resets.
import { useState } from "react";
import { backendUrl, localBackendUrl } from "../../backend/config";
import { classes, Select, SettingRow, Switch, useAccountUiPref, useAppVersion, useUiPref } from "../../kit";
import { pageStorage, settingsStore, storageKeys, useSettings } from "../../settings";
import { Icon } from "../../upgrade";
import { SettingsButton, SettingsSection } from "./blocks";
import { ClearHistoryDialog } from "./dialogs";
import { appSupportSummary, contextSources } from "./model";

export function DeveloperTab() {
  const { debug } = useSettings();
  const [clearing, setClearing] = useState(false);
  // A missing entry counts as onboarded here: nothing to restart for an account never seen.
  const [onboarded, setOnboarded] = useAccountUiPref("onboardedAccounts", true);
  const [, setStep] = useUiPref<string>("onboardingStep", "signIn");
  return (
    <SettingsSection title="Developer" dev>
      <VersionRow />
      <AppSupportTable />
      <SettingRow title="Debug mode" detail="Shows what the speech recognizer hears while you dictate." dev hammer={false}>
        <Switch label="Debug mode" on={debug} onChange={(on) => settingsStore.set({ debug: on })} />
      </SettingRow>
      <BackendRow />
      <SettingRow title="Reset" dev hammer={false}>
        <div className="q-settings-buttons">
          <SettingsButton
            disabled={!onboarded}
            onClick={() => {
              setStep("welcome");
              setOnboarded(false);
            }}
          >
            Restart Onboarding
          </SettingsButton>
          <SettingsButton destructive onClick={() => setClearing(true)}>
            Clear History
          </SettingsButton>
        </div>
      </SettingRow>
      {clearing && <ClearHistoryDialog onClose={() => setClearing(false)} />}
    </SettingsSection>
  );
}

function VersionRow() {
  const version = useAppVersion();
  return (
    <SettingRow title="Version" dev hammer={false}>
      {version !== null && <span className="q-settings-value selectable">{version} (development build)</span>}
    </SettingRow>
  );
}

/**
 * The local backend or the build's. A choice other than the build's is kept under "serverURL" and the window
 * reloads; the connection still goes to the build's address, as nothing reads that key.
 */
function BackendRow() {
  return (
    <SettingRow title="Backend" dev hammer={false}>
      <Select
        label="Backend"
        value={backendUrl === localBackendUrl ? "local" : "cloud"}
        options={[
          { value: "local", label: "Local" },
          { value: "cloud", label: "Cloud" },
        ]}
        onChange={(choice) => {
          const url = choice === "local" ? localBackendUrl : backendUrl;
          if (url === backendUrl) return;
          pageStorage().setItem(storageKeys.serverUrl, url);
          window.location.reload();
        }}
      />
    </SettingRow>
  );
}

function AppSupportTable() {
  const [open, setOpen] = useState(false);
  return (
    <div className="q-setting-dev">
      <button type="button" className="q-support-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="chevronRight" size={12} className={classes("q-support-chevron", open && "q-support-open")} />
        <span className="q-support-title">App support</span>
        <span className="q-support-summary">{appSupportSummary()}</span>
      </button>
      {open && (
        <ul className="q-support-list">
          {contextSources.map((source) => (
            <li key={source.description} className="q-support-line">
              <span className={`q-support-dot q-support-${source.level}`} aria-label={source.level} />
              <span className="q-support-description selectable">{source.description}</span>
              <span className="q-support-apps">
                {source.apps.map((app) => (
                  <span key={app} className="q-tag">
                    {app}
                  </span>
                ))}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
