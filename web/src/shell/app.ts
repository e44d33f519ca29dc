// The shell's application script interface.
import { invoke } from "./core";

/** The application's version text. */
export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
