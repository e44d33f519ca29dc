// The suggestion lists: suggested upgrades and spellings with accept, dismiss and the keyboard undo, as the
// Home, Vocabulary and Dictionary screens show them.
import "./suggestions.css";

export * from "./ExampleSentence";
export * from "./lists";
export * from "./sections";
export * from "./SuggestionRow";
export * from "./SuggestionSectionHeader";
export * from "./undo";
