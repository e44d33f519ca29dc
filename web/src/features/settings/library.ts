import type { Library } from "../../backend/records";
import { useDictation } from "../../dictation";
import { placeholderLibrary } from "./model";

/** The library the settings show: the controller's, or the placeholder until one arrives. */
export function useLibrary(): Library {
  return useDictation().state.library ?? placeholderLibrary;
}
