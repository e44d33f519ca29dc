// Whether the main window shows onboarding: the rule over the account, the permissions and the library, with
// what keeps it right across builds and devices (the legacy flags moved to the account; a user with words
// already dictated counts as onboarded).
import { useEffect, useRef } from "react";
import { useAccount } from "../../account";
import { useDictation } from "../../dictation";
import { useAccountUiPref, usePermissions } from "../../kit";
import { migrateLegacyUiKeys } from "../../settings";
import { needsOnboarding } from "./rules";

export interface OnboardingGate {
  /** The account and the permissions are known: until then the window shows nothing. */
  ready: boolean;
  /** Onboarding shows (never while the update screen does). */
  showing: boolean;
  /** The flow finished: this account is onboarded. */
  finish(): void;
}

export function useOnboardingGate(): OnboardingGate {
  const { state } = useDictation();
  const { state: account } = useAccount();
  const permissions = usePermissions();
  const [onboarded, setOnboarded] = useAccountUiPref("onboardedAccounts", false);
  const signedIn = account.session !== null;

  const migrated = useRef(false);
  useEffect(() => {
    if (!account.loaded || migrated.current) return;
    migrated.current = true;
    migrateLegacyUiKeys(account.session ? (account.session.email ?? "") : null);
  }, [account.loaded, account.session]);

  // Once per library arrival (again after an account switch): someone who already dictated skips onboarding.
  const armed = useRef(true);
  useEffect(() => {
    if (!state.loaded || !state.library) {
      armed.current = true;
      return;
    }
    if (!armed.current) return;
    armed.current = false;
    if (signedIn && state.library.stats.totalWords > 0) setOnboarded(true);
  }, [state.loaded, state.library, signedIn, setOnboarded]);

  const ready = account.loaded && permissions.loaded;
  const showing =
    ready &&
    !state.outdated &&
    needsOnboarding({ onboarded, signedIn, permissionsGranted: permissions.granted, library: state.library });
  return { ready, showing, finish: () => setOnboarded(true) };
}
