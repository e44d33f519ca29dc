// The main window's shell: its root, the sidebar, the tray icon and menu, and the rules they follow.
export * from "./AppRoot";
export * from "./rules";
export * from "./Sidebar";
export * from "./trayIcon";
export * from "./trayMenu";
export * from "./useTrayMenu";
