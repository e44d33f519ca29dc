// The "General" tab: the account, and the dictation's device-local settings.
import { useEffect, useState } from "react";
import { accountLabel, accountName, useAccount } from "../../account";
import { useDictation } from "../../dictation";
import { Select, SettingRow, Switch } from "../../kit";
import { nativeBridge, type Microphone } from "../../native";
import { settingsStore, slots, useSettings } from "../../settings";
import { Avatar, LibrarySwitchRow, SettingsButton, SettingsSection } from "./blocks";
import { DeleteAccountDialog } from "./dialogs";
import { microphoneSelectValue, slotOf, soundStyleOf } from "./model";

export function GeneralTab() {
  return (
    <>
      <AccountSection />
      <DictationSection />
    </>
  );
}

function AccountSection() {
  const { account, state } = useAccount();
  const [deleting, setDeleting] = useState(false);
  const session = state.session;
  const heading = accountLabel(session);
  return (
    <SettingsSection title="Account" icon="user">
      <div className="q-account-row">
        <Avatar size={40} />
        <div className="q-account-names">
          <div className="q-account-name">{heading}</div>
          {accountName(session) !== undefined && session?.email && <div className="q-account-email selectable">{session.email}</div>}
        </div>
        <SettingsButton onClick={() => void account.signOut().catch(() => {})}>Sign Out</SettingsButton>
        <SettingsButton destructive onClick={() => setDeleting(true)}>
          Delete Account
        </SettingsButton>
      </div>
      <LibrarySwitchRow title="Keep recordings in the cloud" setting="saveRecordings" />
      {deleting && <DeleteAccountDialog email={session?.email ?? ""} onClose={() => setDeleting(false)} />}
    </SettingsSection>
  );
}

const capturePrompt = "Press a key or mouse button…";

function DictationSection() {
  const { dictation, state } = useDictation();
  const settings = useSettings();
  return (
    <SettingsSection title="Dictation" icon="mic">
      <SettingRow title="Enabled">
        <Switch label="Enabled" on={state.enabled} onChange={(on) => dictation.setEnabled(on)} />
      </SettingRow>
      <SettingRow title="Dictation key">
        <SettingsButton onClick={() => dictation.captureShortcut()}>
          {state.capturingShortcut ? capturePrompt : dictation.keyLabel(state.shortcut)}
        </SettingsButton>
      </SettingRow>
      <LaunchAtLoginRow />
      <SettingRow title="Sound effects">
        <Switch label="Sound effects" on={settings.sounds} onChange={(sounds) => settingsStore.set({ sounds })} />
      </SettingRow>
      {settings.sounds && (
        <SettingRow title="Sounds">
          <Select
            label="Sounds"
            value={settings.soundStyle}
            options={[
              { value: "punt", label: "Punt" },
              { value: "tap", label: "Tap" },
            ]}
            onChange={(value) => {
              const soundStyle = soundStyleOf(value);
              settingsStore.set({ soundStyle });
              void nativeBridge.play("confirm", soundStyle).catch(() => {});
            }}
          />
        </SettingRow>
      )}
      <MicrophoneRow />
      <SettingRow title="Keep microphone ready">
        <Switch label="Keep microphone ready" on={settings.microphoneReady} onChange={(on) => dictation.keepMicrophoneReady(on)} />
      </SettingRow>
      <SettingRow title="Pill position">
        <Select
          label="Pill position"
          value={settings.slot}
          options={slots.map((slot) => ({ value: slot, label: slot.charAt(0).toUpperCase() + slot.slice(1) }))}
          onChange={(value) => {
            const slot = slotOf(value);
            if (slot) settingsStore.set({ slot });
          }}
        />
      </SettingRow>
    </SettingsSection>
  );
}

/** Starts with what the system says, and shows what it says after each change. */
function LaunchAtLoginRow() {
  const [on, setOn] = useState(false);
  useEffect(() => {
    let live = true;
    nativeBridge.launchAtLogin().then(
      (answer) => live && setOn(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <SettingRow title="Launch at login">
      <Switch
        label="Launch at login"
        on={on}
        onChange={(wanted) => {
          setOn(wanted);
          nativeBridge.setLaunchAtLogin(wanted).then(setOn, () => setOn(!wanted));
        }}
      />
    </SettingRow>
  );
}

/** The microphones, asked for when the row shows, whenever the window gains the focus and on every "microphones" event. */
function useMicrophones(): Microphone[] {
  const [microphones, setMicrophones] = useState<Microphone[]>([]);
  useEffect(() => {
    let live = true;
    const ask = () => {
      nativeBridge.microphones().then(
        (list) => live && setMicrophones(list),
        () => {},
      );
    };
    ask();
    window.addEventListener("focus", ask);
    const unlisten = nativeBridge.onMicrophones(ask);
    return () => {
      live = false;
      window.removeEventListener("focus", ask);
      void unlisten.then((stop) => stop());
    };
  }, []);
  return microphones;
}

function MicrophoneRow() {
  const { microphone } = useSettings();
  const microphones = useMicrophones();
  return (
    <SettingRow title="Microphone">
      <Select
        label="Microphone"
        value={microphoneSelectValue(microphone, microphones)}
        options={[{ value: "", label: "System default" }, ...microphones.map(({ id, name }) => ({ value: id, label: name }))]}
        onChange={(id) => settingsStore.set({ microphone: id })}
      />
    </SettingRow>
  );
}
