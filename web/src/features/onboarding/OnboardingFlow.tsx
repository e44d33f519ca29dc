// The onboarding: which step shows, the progress bar, the step's panel and the button that moves on. Progress
// survives restarts under "ui.onboardingStep"; finishing is kept per account under "ui.onboardedAccounts".
import { useCallback, useEffect, useRef, useState } from "react";
import { useAccount } from "../../account";
import { useDictation } from "../../dictation";
import { anyLayerOpen, classes, dragRegion, PrimaryButton, useAccountUiPref, usePermissions, useUiPref } from "../../kit";
import { Spinner } from "../../upgrade";
import { LanguagePanel, FeaturesPanel, PermissionsPanel, SignInPanel, TryItPanel, WelcomePanel, WordsPanel } from "./panels";
import {
  continueLabel,
  nextStep,
  onboardingBusy,
  onboardingSteps,
  shownStep,
  stepDone,
  triedIt,
  type OnboardingStep,
  type TryItStart,
} from "./rules";

/** Enter moves on from anywhere but a field that takes line breaks. */
function entersLineBreak(target: EventTarget | null): boolean {
  return target instanceof HTMLTextAreaElement || (target instanceof HTMLElement && target.isContentEditable);
}

export function OnboardingFlow({ onDone }: { onDone: () => void }) {
  const { dictation, state } = useDictation();
  const { state: accountState } = useAccount();
  const permissions = usePermissions();
  const [stored, setStored] = useUiPref<string>("onboardingStep", "signIn");
  const [onboarded, setOnboarded] = useAccountUiPref("onboardedAccounts", false);
  const [tryItStart, setTryItStart] = useState<TryItStart | null>(null);

  const signedIn = accountState.session !== null;
  const { library } = state;
  const tried = triedIt(state.entries, tryItStart);
  const inputs = { signedIn, library, permissionsGranted: permissions.granted, triedIt: tried };
  const shown = shownStep(stored, (step) => stepDone(step, inputs), onboarded);
  const busy = onboardingBusy(accountState.finishingSignIn, onboarded, signedIn, state.loaded);
  const canContinue = shown !== "signIn" && !busy && stepDone(shown, inputs);

  // A step the user must go back to becomes the stored one, so that once it is done Continue leads on from it,
  // not back to where the user had got to.
  useEffect(() => {
    if (permissions.loaded && !busy && !onboarded && shown !== stored) setStored(shown);
  }, [permissions.loaded, busy, onboarded, shown, stored, setStored]);

  useEffect(() => {
    if (shown === "tryIt" && tryItStart === null) {
      setTryItStart({ at: Date.now(), held: new Set(state.entries.map((entry) => entry.id)) });
    }
  }, [shown, tryItStart, state.entries]);

  const moveOn = () => {
    if (shown === "tryIt" || onboarded) {
      setOnboarded(true);
      onDone();
      return;
    }
    const next = nextStep(shown, signedIn, library);
    if (next) setStored(next);
  };
  const moveOnRef = useRef(moveOn);
  moveOnRef.current = moveOn;
  const canContinueRef = useRef(canContinue);
  canContinueRef.current = canContinue;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Enter" || event.isComposing || event.repeat || anyLayerOpen()) return;
      if (!canContinueRef.current || entersLineBreak(event.target)) return;
      event.preventDefault();
      moveOnRef.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const onSignIn = useCallback(() => setStored("welcome"), [setStored]);
  const shortcut = dictation.keyLabel(state.shortcut);

  const panel = (step: OnboardingStep) => {
    switch (step) {
      case "signIn":
        return <SignInPanel onSignIn={onSignIn} />;
      case "welcome":
        return <WelcomePanel />;
      case "language":
        return library ? <LanguagePanel dictation={dictation} library={library} /> : <Waiting />;
      case "permissions":
        return <PermissionsPanel shortcut={shortcut} permissions={permissions} />;
      case "words":
        return library ? <WordsPanel dictation={dictation} library={library} /> : <Waiting />;
      case "features":
        return <FeaturesPanel shortcut={shortcut} library={library} />;
      case "tryIt":
        return <TryItPanel shortcut={shortcut} speech={state.status.speech} tried={tried} />;
    }
  };

  return (
    <div className="q-onboarding" data-step={shown}>
      <div className="q-onboarding-header" {...dragRegion}>
        {!onboarded && !busy && <ProgressBar shown={shown} />}
      </div>
      <div className="q-onboarding-body q-step-page">
        {busy ? (
          <div className="q-onboarding-busy">
            <Spinner />
            {!state.online && <p className="q-step-faint">Offline, reconnecting</p>}
          </div>
        ) : (
          <div key={shown} className="q-step-column q-onboarding-panel q-entrance">
            {panel(shown)}
          </div>
        )}
      </div>
      <footer className="q-onboarding-footer">
        {shown !== "signIn" && !busy && (
          <>
            <PrimaryButton disabled={!canContinue} onClick={moveOn}>
              {continueLabel(shown, onboarded)}
            </PrimaryButton>
            {shown === "welcome" && !onboarded && <p className="q-step-faint">Setup takes about a minute.</p>}
          </>
        )}
      </footer>
    </div>
  );
}

function Waiting() {
  return (
    <div className="q-step-waiting">
      <Spinner />
    </div>
  );
}

function ProgressBar({ shown }: { shown: OnboardingStep }) {
  const reached = onboardingSteps.indexOf(shown);
  return (
    <div className="q-progress" role="progressbar" aria-valuemin={1} aria-valuemax={onboardingSteps.length} aria-valuenow={reached + 1}>
      {onboardingSteps.map((step, index) => (
        <span key={step} className={classes("q-progress-segment", index <= reached && "q-progress-done")} />
      ))}
    </div>
  );
}
