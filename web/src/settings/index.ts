// Device-local settings in web storage, shared by the three windows, and the hook that follows them.
export * from "./store";
