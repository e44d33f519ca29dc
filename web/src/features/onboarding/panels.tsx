// What each onboarding step shows and does. `shortcut` is the dictation key as the user reads it.
import { useState } from "react";
import { useAccount } from "../../account";
import type { SpeechStatus } from "../../backend/messages";
import type { Library } from "../../backend/records";
import type { DictationController } from "../../dictation";
import { Card, platformText, PrimaryButton, Switch, type PermissionsView } from "../../kit";
import { nativeBridge } from "../../native";
import { Icon, translationOn, vocabularyGameOn } from "../../upgrade";
import { FeatureRow, LearningLanguageRow, NativeLanguageRow, PermissionRow, StarterToggle, StepHeader } from "./blocks";
import { speechStatusText } from "../../dictation/labels";
import { starterPicks } from "./rules";

/** The text a sign-in that a newer one replaced fails with: not the user's concern. */
const replacedSignIn = "sign-in started again";

export function SignInPanel({ onSignIn }: { onSignIn: () => void }) {
  const { account } = useAccount();
  const [error, setError] = useState<string | null>(null);
  const [started, setStarted] = useState(false);
  const signIn = () => {
    setError(null);
    setStarted(true);
    account.signIn().then(onSignIn, (failure: unknown) => {
      const text = failure instanceof Error ? failure.message : String(failure);
      if (text === replacedSignIn) return;
      setError(text);
      setStarted(false);
    });
  };
  return (
    <>
      <StepHeader
        icon="user"
        title="Sign in to Quillo"
        detail={`New here? Signing in creates your account.\n${platformText.signInDetail}`}
      />
      <div className="q-step-actions">
        <PrimaryButton onClick={signIn}>
          <span className="q-google" aria-hidden="true" />
          Continue with Google
        </PrimaryButton>
        {error !== null ? (
          <p className="q-sign-in-error">{error}</p>
        ) : (
          started && <p className="q-step-note">Finish signing in in your browser.</p>
        )}
      </div>
    </>
  );
}

export function WelcomePanel() {
  return (
    <StepHeader
      hero
      title="Welcome to Quillo"
      detail={
        "Speak in any app and Quillo types it for you, in clean English.\n" +
        "While you talk, it teaches you better words, so every email is a little English lesson."
      }
    />
  );
}

export function LanguagePanel({ dictation, library }: { dictation: DictationController; library: Library }) {
  return (
    <>
      <StepHeader icon="globe" title="What do you speak?" detail="Quillo writes in your language and in English." />
      <Card>
        <div className="q-rows">
          <NativeLanguageRow dictation={dictation} library={library} />
          <LearningLanguageRow dictation={dictation} library={library} />
        </div>
      </Card>
    </>
  );
}

export function PermissionsPanel({ shortcut, permissions }: { shortcut: string; permissions: PermissionsView }) {
  return (
    <>
      <StepHeader icon="shield" title="Two permissions" detail={platformText.permissionsDetail} />
      <Card>
        <div className="q-rows">
          <PermissionRow
            icon="mic"
            title="Microphone"
            detail={`Hears you only while you hold ${shortcut}.`}
            done={permissions.microphone}
            onAllow={() => void nativeBridge.requestMicrophone().catch(() => {})}
          />
          <PermissionRow
            icon="accessibility"
            title="Accessibility"
            detail={`Notices ${shortcut} in any app and types where your cursor is.${platformText.accessibilityHint}`}
            done={permissions.accessibility}
            onAllow={() => void nativeBridge.requestAccessibility().catch(() => {})}
          />
        </div>
      </Card>
    </>
  );
}

export function WordsPanel({ dictation, library }: { dictation: DictationController; library: Library }) {
  const saved = new Set(library.saved.map((upgrade) => upgrade.id));
  const picked = library.starters.filter((starter) => saved.has(starter.id)).length;
  const gameOn = vocabularyGameOn(library.settings);
  return (
    <>
      <StepHeader
        icon="ab"
        title="Pick 3 words to start"
        detail="Quillo brings them back while you dictate, until you use them on your own."
      />
      <div className="q-starters">
        {library.starters.map((starter) => {
          const on = saved.has(starter.id);
          return (
            <StarterToggle
              key={starter.id}
              before={starter.plain}
              after={starter.better}
              on={on}
              disabled={!gameOn || (!on && picked >= starterPicks)}
              onToggle={() => dictation.send(on ? { removeUpgrade: { id: starter.id } } : { addUpgrade: { id: starter.id } })}
            />
          );
        })}
      </div>
      <div className="q-game-switch">
        <span>Vocabulary game</span>
        <Switch
          label="Vocabulary game"
          on={library.settings.vocabularyGame}
          onChange={(vocabularyGame) => dictation.updateSettings({ vocabularyGame })}
        />
      </div>
    </>
  );
}

export function FeaturesPanel({ shortcut, library }: { shortcut: string; library: Library | null }) {
  const settings = library?.settings;
  const gameOn = !settings || vocabularyGameOn(settings);
  return (
    <>
      <StepHeader
        icon="sparkles"
        title="What Quillo does"
        detail="One small pill while you talk. Everything else stays out of your way."
      />
      <Card>
        <div className="q-rows">
          <FeatureRow
            icon="keyboard"
            title={`Hold ${shortcut}, anywhere`}
            detail="Talk, let go, and the text lands where your cursor is. Double-press for hands-free."
          />
          <FeatureRow icon="arrowUpRight" title="Say it sharper" detail={platformText.sharperDetail} />
          {(!settings || translationOn(settings)) && (
            <FeatureRow icon="bubble" title="Say it your way" detail="Only know it in your language? Say it, and see it in English." />
          )}
          {gameOn && (
            <FeatureRow
              icon="ab"
              title="Words that stick"
              detail="Words you pick come back while you dictate until you use them on your own."
            />
          )}
          <FeatureRow
            icon="chart"
            title="Watch it grow"
            detail={gameOn ? "Insights track your active vocabulary and pace." : "Insights track your words and pace."}
          />
        </div>
      </Card>
    </>
  );
}

export interface TryItPanelProps {
  shortcut: string;
  speech: SpeechStatus;
  tried: boolean;
}

export function TryItPanel({ shortcut, speech, tried }: TryItPanelProps) {
  const status = speechStatusText(speech);
  return (
    <>
      <StepHeader icon="waveform" title="Try it" detail={`Hold ${shortcut}, say something, and let go.`} />
      <textarea
        className="q-try-it selectable"
        aria-label="Try it"
        placeholder="“Hey team, quick update on the launch…”"
        autoFocus
      />
      {status !== null ? (
        <p className="q-step-faint">{status}</p>
      ) : (
        tried && (
          <p className="q-tried">
            <Icon name="check" size={12} />
            That's it. Quillo works the same in every app.
          </p>
        )
      )}
    </>
  );
}
