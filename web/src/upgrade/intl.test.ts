import { describe, expect, it } from "vitest";
import { intlCases } from "./intl.cases";

describe("formatting in United States English", () => {
  it.each(intlCases)("%s", (_name, actual, expected) => {
    expect(actual()).toBe(expected);
  });
});
