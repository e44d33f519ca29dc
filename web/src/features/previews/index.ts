// The pages of features to come: realistic sample content under a coming-soon badge.
import "./previews.css";

export * from "./frame";
export * from "./NotetakerPreview";
export * from "./PronunciationPreview";
export { markOccurrences, dictationStatus } from "./samples";
