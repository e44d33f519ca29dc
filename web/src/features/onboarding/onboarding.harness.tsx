// The onboarding flow over the fakes. Query parameters: step (the stored step), signedOut ("1": no session),
// onboarded ("1": this account finished before).
import type { HarnessViews } from "../../testing/harness/views";
import { OnboardingFlow } from "./OnboardingFlow";

export default {
  onboarding: {
    width: 760,
    height: 620,
    render({ params, account }) {
      const step = params.get("step");
      if (step) localStorage.setItem("ui.onboardingStep", JSON.stringify(step));
      if (params.get("onboarded") === "1") localStorage.setItem("ui.onboardedAccounts", JSON.stringify({ "ann@example.com": true }));
      if (params.get("signedOut") === "1") account.set({ session: null });
      return <OnboardingFlow onDone={() => document.documentElement.setAttribute("data-onboarding-done", "")} />;
    },
  },
} satisfies HarnessViews;
