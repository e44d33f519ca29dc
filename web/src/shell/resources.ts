// Native objects the pages hold by resource id (images, menus): released with "plugin:resources|close".
import { invoke } from "./core";

/** Releases one native object; closing an id that is already gone is not an error. */
export function closeResource(rid: number): Promise<void> {
  return invoke("plugin:resources|close", { rid });
}
