// The Home screen: the greeting, the headline numbers, the newest suggestions and the history by day.
import "./home.css";

export * from "./DayHeader";
export * from "./history";
export * from "./HistoryEntryRow";
export * from "./HomePage";
export * from "./LoadMoreSentinel";
export * from "./useHistorySearch";
