import { describe, expect, it } from "vitest";
import { libraryFixture } from "../../testing/fixtures";
import {
  appSupportSummary,
  deleteEnabled,
  formatModelOf,
  microphoneSelectValue,
  placeholderLibrary,
  slotOf,
  soundStyleOf,
  switchValue,
  visibleTab,
} from "./model";
import { Library } from "../../backend/records";

describe("settings rules", () => {
  it.each([
    ["the e-mail as typed", "ann@example.com", "ann@example.com", false, true],
    ["another letter case and spaces around", "Ann@Example.com", "  ann@EXAMPLE.com ", false, true],
    ["a different address", "ann@example.com", "ann@example.org", false, false],
    ["while a deletion runs", "ann@example.com", "ann@example.com", true, false],
    ["an account without an e-mail", "", "", false, false],
    ["an account without an e-mail, spaces typed", "", "  ", false, false],
  ])("Delete Account with %s", (_name, email, typed, running, enabled) => {
    expect(deleteEnabled(email, typed, running)).toBe(enabled);
  });

  it.each([
    ["general", true, "general"],
    ["developer", true, "developer"],
    ["developer", false, "general"],
    ["advanced", true, "general"],
    [42, true, "general"],
  ])("the stored tab %j (developer mode %s) shows %s", (stored, developer, tab) => {
    expect(visibleTab(stored, developer)).toBe(tab);
  });

  it("shows a missing account-wide switch on only for the default-on ones", () => {
    const settings = libraryFixture().settings;
    expect(settings.learnEdits).toBeUndefined();
    expect(switchValue(settings, "learnEdits")).toBe(true);
    expect(switchValue(settings, "advancedFallback")).toBe(false);
    expect(switchValue({ ...settings, learnEdits: false }, "learnEdits")).toBe(false);
    expect(switchValue(settings, "format")).toBe(true);
  });

  it("maps the pickers' values to what is stored", () => {
    expect([soundStyleOf("tap"), soundStyleOf("loud"), formatModelOf("q7"), formatModelOf("x")]).toEqual(["tap", "punt", "q7", "larkspan"]);
    expect([slotOf("left"), slotOf("middle")]).toEqual(["left", null]);
    const mics = [{ id: "pulse:vmic", name: "Virtual" }];
    expect([microphoneSelectValue("pulse:vmic", mics), microphoneSelectValue("pulse:gone", mics), microphoneSelectValue("", mics)]).toEqual([
      "pulse:vmic",
      "",
      "",
    ]);
  });

  it("sums up the app support table and reads the placeholder as a library", () => {
    expect(appSupportSummary()).toBe("4 full · 1 partial · 1 none");
    expect(Library.parse(JSON.parse(JSON.stringify(placeholderLibrary)))).toBeTruthy();
  });
});
