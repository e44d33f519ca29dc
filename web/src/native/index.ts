// The native module: the typed bridge to the program, the backend messages, the library records and the
// device-local settings, shared by the main, overlay and guides views.
export * from "./bridge";
export * from "./messages";
export * from "./records";
export * from "./settings";
export { date, int, num, opt, parseIsoDate, randomId, uuid } from "./wire";
