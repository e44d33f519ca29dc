// Texts and small rules of the dictation: how a hot key is named, the one-line readiness text, where a pasted
// text needs a space in front, and how a microphone level shows as a bar.
import type { ServiceStatus, SpeechStatus } from "../backend/messages";
import { platformText, type Modifier, type PlatformWording } from "../kit/platformText";

const modifiers: readonly Modifier[] = ["command", "option", "control", "shift"];

/**
 * The display text of a hot-key name: "f5" → "F5", "mouse4" → "Mouse 4", "rightControl" → "Right" and the
 * desktop's way of writing the modifier; any other name as it is ("fn", "escape").
 */
export function keyLabel(name: string, wording: Pick<PlatformWording, "modifier"> = platformText): string {
  if (name === "fn") return name;
  const fKey = /^f(\d+)$/i.exec(name);
  if (fKey) return `F${fKey[1]}`;
  const mouse = /^mouse(\d+)$/i.exec(name);
  if (mouse) return `Mouse ${mouse[1]}`;
  const lower = name.toLowerCase();
  for (const [prefix, side] of [["right", "Right"], ["left", "Left"]] as const) {
    if (!lower.startsWith(prefix)) continue;
    const modifier = modifiers.find((m) => m === lower.slice(prefix.length));
    if (modifier) return `${side} ${wording.modifier[modifier]}`;
  }
  return name;
}

/** One line on whether dictation can start, for the home screen and the tray menu. */
export function statusText(
  state: { enabled: boolean; online: boolean; status: ServiceStatus; shortcut: string },
  label: (name: string) => string = keyLabel,
): string {
  if (!state.enabled) return "Quillo is off";
  if (!state.online) return "Offline, reconnecting";
  const speech = state.status.speech;
  return speechStatusText(speech) ?? `Hold ${label(state.shortcut)} to dictate`;
}

/** One line on the speech engine while it is not ready; null once it is. */
export function speechStatusText(speech: SpeechStatus): string | null {
  if ("ready" in speech) return null;
  if ("asleep" in speech) return "Speech engine asleep";
  if ("loading" in speech) return "Waking up the speech engine…";
  return "Speech model failed to load";
}

const startsWithWordCharacter = /^[\p{L}\p{N}]/u;
const whiteSpace = /^\s$/u;

/**
 * The text to paste after `before`, the character in front of the caret: one space in front when that
 * character is there and is not white space and the text starts with a letter or digit of any script.
 */
export function withLeadingSpace(text: string, before: string): string {
  if (before === "" || whiteSpace.test(before) || !startsWithWordCharacter.test(text)) return text;
  return ` ${text}`;
}

/** A level in decibels as a bar from 0 to 1: −50 dB and below empty, −10 dB and above full. */
export function levelBar(decibels: number): number {
  return Math.min(1, Math.max(0, (decibels + 50) / 40));
}
