// The main window's one dictation controller, wired to the real services: the account store, the backend
// session at the build's address, the native bridge and this window's settings.
import { accountStore } from "../account/store";
import { connectUrl, ServerConnection } from "../backend/connection";
import { makeHello } from "../backend/messages";
import { deviceId } from "../settings";
import { Dictation } from "./controller";

let theController: Dictation | undefined;

/** Made on first use, once per page: the main window's screens share it. */
export function mainDictation(): Dictation {
  if (theController) return theController;
  const account = accountStore();
  // Without a token: each connection attempt adds the one it got.
  const hello = makeHello({ device: deviceId(), token: null });
  theController = new Dictation({
    account,
    connect: (handlers) => new ServerConnection(connectUrl(), hello, (force) => account.token(force), handlers),
    page: window,
  });
  return theController;
}
