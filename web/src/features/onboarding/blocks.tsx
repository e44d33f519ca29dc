// Building blocks of the onboarding panels, and the two language rows the settings screen shows too.
import type { ReactNode } from "react";
import type { Library } from "../../backend/records";
import type { DictationController } from "../../dictation";
import { classes, Mascot, SegmentedControl, Select, SettingRow } from "../../kit";
import { flagEmoji, Icon, languageLabel, learnsEnglish, nativeIsEnglish, nativeLanguageChoices, type IconName } from "../../upgrade";
import "./onboarding.css";

export interface StepHeaderProps {
  title: ReactNode;
  detail?: ReactNode;
  hero?: boolean;
  icon?: IconName;
}

/** A panel's head: the icon, or the mascot, over the title and the detail (its line breaks kept). */
export function StepHeader({ title, detail, hero = false, icon }: StepHeaderProps) {
  return (
    <header className="q-step-header">
      {icon ? <Icon name={icon} size={40} className="q-step-icon" /> : <Mascot size={hero ? 120 : 56} />}
      <h1 className="q-step-title">{title}</h1>
      {detail !== undefined && <p className="q-step-detail">{detail}</p>}
    </header>
  );
}

export interface FeatureRowProps {
  icon: IconName;
  title: ReactNode;
  detail: ReactNode;
  /** At the right of the row. */
  children?: ReactNode;
}

export function FeatureRow({ icon, title, detail, children }: FeatureRowProps) {
  return (
    <div className="q-feature-row">
      <Icon name={icon} size={16} className="q-feature-icon" />
      <div className="q-feature-text">
        <div className="q-feature-title">{title}</div>
        <div className="q-feature-detail">{detail}</div>
      </div>
      {children}
    </div>
  );
}

export interface PermissionRowProps {
  icon: IconName;
  title: string;
  detail: ReactNode;
  done: boolean;
  onAllow?: () => void;
}

export function PermissionRow({ icon, title, detail, done, onAllow }: PermissionRowProps) {
  return (
    <FeatureRow icon={icon} title={title} detail={detail}>
      {done ? (
        <span className="q-allowed q-entrance">Allowed</span>
      ) : (
        <button type="button" className="q-button" onClick={onAllow}>
          Allow
        </button>
      )}
    </FeatureRow>
  );
}

export interface StarterToggleProps {
  before: string;
  after: string;
  on: boolean;
  disabled?: boolean;
  onToggle?: () => void;
}

export function StarterToggle({ before, after, on, disabled, onToggle }: StarterToggleProps) {
  return (
    <button type="button" aria-pressed={on} disabled={disabled} className={classes("q-starter", on && "q-starter-on")} onClick={onToggle}>
      <span className="q-starter-before">{before}</span>
      <Icon name="arrowRight" size={10} className="q-starter-arrow" />
      <span className="q-starter-after">{after}</span>
      <Icon name={on ? "checkCircle" : "plusCircle"} size={14} className="q-starter-mark" />
    </button>
  );
}

/** "Choose" while nothing is set, then English and the offered languages by English name. */
export function nativeLanguageOptions(library: Pick<Library, "natives" | "settings">): { value: string; label: string }[] {
  return [
    ...(library.settings.nativeLanguage === undefined ? [{ value: "", label: "Choose" }] : []),
    ...nativeLanguageChoices(library.natives).map((code) => ({ value: code, label: languageLabel(code) })),
  ];
}

export interface LanguageRowProps {
  dictation: DictationController;
  library: Library;
}

export function NativeLanguageRow({ dictation, library }: LanguageRowProps) {
  return (
    <SettingRow title="Native language">
      <Select
        label="Native language"
        value={library.settings.nativeLanguage ?? ""}
        options={nativeLanguageOptions(library)}
        onChange={(code) => dictation.updateSettings({ nativeLanguage: code === "" ? undefined : code })}
      />
    </SettingRow>
  );
}

type Learning = "en" | "none";

export function learningValue(library: Pick<Library, "settings">): Learning {
  return learnsEnglish(library.settings) && !nativeIsEnglish(library.settings) ? "en" : "none";
}

export function LearningLanguageRow({ dictation, library }: LanguageRowProps) {
  const disabled = nativeIsEnglish(library.settings);
  return (
    <SettingRow title="Learning language" disabled={disabled}>
      <SegmentedControl<Learning>
        label="Learning language"
        value={learningValue(library)}
        disabled={disabled}
        options={[
          { value: "en", label: `${flagEmoji("en")}  English` },
          { value: "none", label: "None" },
        ]}
        onChange={(learning) => dictation.updateSettings({ learning })}
      />
    </SettingRow>
  );
}
