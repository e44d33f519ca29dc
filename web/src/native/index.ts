import { z } from "zod";
import { currentLabel } from "../shell/core";

const Label = z.string();

export function nativeReady(): boolean {
  return Label.safeParse(currentLabel()).success;
}
