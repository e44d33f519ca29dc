import { describe, expect, it } from "vitest";
import type { ServiceStatus } from "../backend/messages";
import { wordingFor } from "../kit/platformText";
import { keyLabel, levelBar, statusText } from "./labels";

describe("keyLabel", () => {
  it.each([
    ["fn", "fn", "fn"],
    ["f5", "F5", "F5"],
    ["F12", "F12", "F12"],
    ["mouse4", "Mouse 4", "Mouse 4"],
    ["rightControl", "Right ⌃", "Right Ctrl"],
    ["leftOption", "Left ⌥", "Left Alt"],
    ["RIGHTSHIFT", "Right ⇧", "Right Shift"],
    ["rightCommand", "Right ⌘", "Right Super"],
    ["escape", "escape", "escape"],
    ["leftFoot", "leftFoot", "leftFoot"],
  ])("%s → %s (mac), %s (linux)", (name, mac, linux) => {
    expect(keyLabel(name, wordingFor("mac"))).toBe(mac);
    expect(keyLabel(name, wordingFor("linux"))).toBe(linux);
  });
});

describe("statusText", () => {
  const status = (speech: ServiceStatus["speech"]): ServiceStatus => ({ speech, suggestions: { off: {} } });
  const base = { enabled: true, online: true, shortcut: "f5", status: status({ ready: {} }) };
  it.each([
    ["off, even while offline", { enabled: false, online: false }, "Quillo is off"],
    ["offline", { online: false }, "Offline, reconnecting"],
    ["ready", {}, "Hold F5 to dictate"],
    ["asleep", { status: status({ asleep: {} }) }, "Speech engine asleep"],
    ["loading", { status: status({ loading: { progress: 0.3 } }) }, "Waking up the speech engine…"],
    ["failed", { status: status({ failed: { message: "x" } }) }, "Speech model failed to load"],
  ])("%s", (_, fields, text) => {
    expect(statusText({ ...base, ...fields })).toBe(text);
  });
});

it("maps levels from −50 dB (empty) to −10 dB (full)", () => {
  expect([-80, -50, -30, -10, 0].map(levelBar)).toEqual([0, 0, 0.5, 1, 1]);
});
