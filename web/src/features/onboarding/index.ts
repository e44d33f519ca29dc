// The onboarding: its flow, its panels' building blocks (the language rows serve the settings too), its rules
// and the gate the main window asks whether to show it.
export * from "./blocks";
export * from "./gate";
export * from "./OnboardingFlow";
export * from "./rules";
