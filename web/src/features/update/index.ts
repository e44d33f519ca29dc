// The update screen and the update state the sidebar shares.
export * from "./UpdateRequiredScreen";
export * from "./updateState";
