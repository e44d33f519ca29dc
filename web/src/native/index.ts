// The typed bridge to the native program: a method per command, a listener per native event.
export * from "./bridge";
