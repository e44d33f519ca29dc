// The Dictionary screen: the user's words, how often each was said, and the suggested spellings.
import "./dictionary.css";

export * from "./DictionaryPage";
export * from "./terms";
