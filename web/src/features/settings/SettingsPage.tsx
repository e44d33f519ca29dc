// The settings page: the tab strip, then the chosen tab's sections. Device-local settings go through the
// settings store; account-wide ones through the controller, which sends them back whole.
import { classes, useUiPref } from "../../kit";
import { developerMode } from "../../settings";
import { Icon } from "../../upgrade";
import { DeveloperTab } from "./developer";
import { ExperimentalTab, FeaturesTab } from "./features";
import { GeneralTab } from "./general";
import { settingsTabs, tabLabel, visibleTab, type SettingsTab } from "./model";
import "./settings.css";

export function SettingsPage() {
  const [stored, setStored] = useUiPref<string>("settingsTab", "general");
  const current = visibleTab(stored, developerMode);
  return (
    <div className="q-settings">
      <nav className="q-settings-tabs" aria-label="Settings">
        {settingsTabs
          .filter((tab) => tab.key !== "developer" || developerMode)
          .map((tab) => (
            <button
              key={tab.key}
              type="button"
              aria-pressed={tab.key === current}
              className={classes("q-settings-tab", tab.key === "developer" && "q-settings-tab-developer")}
              onClick={() => setStored(tab.key)}
            >
              <span className="q-settings-tab-badge" style={{ background: tab.gradient }}>
                <Icon name={tab.icon} size={12} />
              </span>
              {tabLabel(tab.key)}
            </button>
          ))}
      </nav>
      <div className="q-settings-scroll">
        <div className="q-settings-column" data-tab={current}>
          <TabContent tab={current} />
        </div>
      </div>
    </div>
  );
}

function TabContent({ tab }: { tab: SettingsTab }) {
  switch (tab) {
    case "general":
      return <GeneralTab />;
    case "features":
      return <FeaturesTab />;
    case "experimental":
      return <ExperimentalTab />;
    case "developer":
      return <DeveloperTab />;
  }
}
