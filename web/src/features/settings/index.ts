// The settings page and the avatar the sidebar shares.
export { Avatar } from "./blocks";
export * from "./SettingsPage";
