// The Vocabulary screen: the estimate, the open suggestions, the saved words with their reviews, and the dialog
// that learns a typed word.
import "./vocabulary.css";

export * from "./LearnWordDialog";
export * from "./VocabularyPage";
export * from "./VocabularyWordRow";
export * from "./words";
