// The active-vocabulary estimate: the card at the top of the Vocabulary screen, its two charts, the levels and
// the developer panel.
import "./estimate.css";

export * from "./ActiveVocabularyCard";
export * from "./charts";
export * from "./curve";
export * from "./EstimatePanel";
export * from "./HistoryChart";
export * from "./LevelIcon";
export * from "./LevelPopover";
export * from "./levels";
export * from "./ProjectionChart";
export * from "./texts";
