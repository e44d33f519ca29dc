// The settings screen's building blocks: sections, the rows of account-wide switches and fixed features, the
// small pill buttons, and the account's avatar (the sidebar shows it too).
import { useState, type CSSProperties, type ReactNode } from "react";
import { useAccount } from "../../account";
import { useDictation } from "../../dictation";
import { classes, SectionHeader, SettingRow, Switch, type SettingRowProps } from "../../kit";
import { useLibrary } from "./library";
import { switchValue, type SwitchSetting } from "./model";
import type { IconName } from "../../upgrade";

export interface SettingsSectionProps {
  title?: string;
  icon?: IconName;
  dev?: boolean;
  children?: ReactNode;
}

export function SettingsSection({ title, icon = "gear", dev = false, children }: SettingsSectionProps) {
  return (
    <section className="q-settings-section">
      {title !== undefined && <SectionHeader icon={dev ? "hammer" : icon} color={dev ? "var(--color-accent)" : "var(--color-ink)"} title={title} />}
      <div className="q-card q-settings-card">{children}</div>
    </section>
  );
}

type RowOptions = Omit<SettingRowProps, "title" | "children">;

/** A switch for one account-wide setting; a change sends that setting. */
export function LibrarySwitchRow({ title, setting, ...row }: { title: string; setting: SwitchSetting } & RowOptions) {
  const { dictation } = useDictation();
  const library = useLibrary();
  return (
    <SettingRow title={title} {...row}>
      <Switch label={title} on={switchValue(library.settings, setting)} onChange={(on) => dictation.updateSettings({ [setting]: on })} />
    </SettingRow>
  );
}

/** A feature that cannot be switched here, with a word on why. */
export function TagRow({ title, tag, ...row }: { title: string; tag: string } & RowOptions) {
  return (
    <SettingRow title={title} {...row}>
      <span className="q-tag">{tag}</span>
    </SettingRow>
  );
}

export interface SettingsButtonProps {
  children?: ReactNode;
  destructive?: boolean;
  prominent?: boolean;
  disabled?: boolean;
  onClick?: () => void;
}

export function SettingsButton({ children, destructive = false, prominent = false, disabled, onClick }: SettingsButtonProps) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className={classes("q-settings-button", prominent && "q-settings-prominent", destructive && "q-settings-destructive")}
    >
      {children}
    </button>
  );
}

/** Picture addresses that loaded once: later avatars show them at once. */
const loadedPictures = new Set<string>();

/** The account's initial on the accent gradient, covered by its picture once that has loaded. */
export function Avatar({ size }: { size: number }) {
  const { state } = useAccount();
  const session = state.session;
  const picture = session?.avatar;
  const [loaded, setLoaded] = useState(() => picture !== undefined && loadedPictures.has(picture));
  const [failed, setFailed] = useState<string | null>(null);
  const style: CSSProperties = { width: size, height: size, fontSize: size * 0.55 };
  const showPicture = picture !== undefined && failed !== picture;
  return (
    <span className="q-avatar" style={style} aria-hidden="true">
      {(session?.email ?? "").charAt(0).toUpperCase()}
      {showPicture && (
        <img
          src={picture}
          alt=""
          referrerPolicy="no-referrer"
          className="q-avatar-picture"
          style={{ opacity: loaded || loadedPictures.has(picture) ? 1 : 0 }}
          onLoad={() => {
            loadedPictures.add(picture);
            setLoaded(true);
          }}
          onError={() => setFailed(picture)}
        />
      )}
    </span>
  );
}
