// What the main window's screens share: the component kit, its hooks and the platform wording.
import "./kit.css";

export * from "./basics";
export * from "./controls";
export * from "./drag";
export * from "./ContextMenu";
export * from "./hooks";
export * from "./layers";
export * from "./Mascot";
export * from "./Modal";
export * from "./PageLayout";
export * from "./paint";
export * from "./rows";
export * from "./platformText";
export * from "./SearchField";
export * from "./textSearch";
export * from "./uiPrefs";
