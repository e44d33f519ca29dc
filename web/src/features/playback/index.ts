// Sound and pictures the screens share: the audio playback store, the Listen button, the playing ring and the
// app icon.
import "./playback.css";

export * from "./appIcons";
export * from "./AppIcon";
export * from "./backend";
export * from "./audio";
export * from "./context";
export * from "./ListenButton";
export * from "./PlayingRing";
