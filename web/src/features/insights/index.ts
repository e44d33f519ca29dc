// The Insights screen: speed, fluency, streak, words dictated, languages and places.
import "./insights.css";

export * from "./HeatMap";
export * from "./InsightsPage";
export * from "./maths";
export * from "./SpeedCard";
export * from "./StatCard";
