// The order the windows start in. All windows' pages run in one web process, so while the main window draws its
// first screen the see-through windows' pages would take turns with it on that process's one thread. They load
// their views once the main window's first screen is painted, or after a while when it never is (a main window
// started hidden paints nothing until it is shown).

const channelName = "quillo-start";
const shownMessage = "main-shown";
const askMessage = "main-shown?";

/** The longest a see-through window waits for the main window's first screen. */
export const mainScreenWaitMs = 3000;

let answering: BroadcastChannel | null = null;

/** The main window's first screen is painted: windows waiting for it go on, and later ones do not wait. */
export function announceMainScreen(): void {
  if (answering || typeof BroadcastChannel === "undefined") return;
  const channel = new BroadcastChannel(channelName);
  answering = channel;
  channel.onmessage = (event: MessageEvent) => {
    if (event.data === askMessage) channel.postMessage(shownMessage);
  };
  channel.postMessage(shownMessage);
}

/** Settles once the main window's first screen is painted, whether before or after this call, or after `limitMs`. */
export function mainScreenShown(limitMs = mainScreenWaitMs): Promise<void> {
  if (typeof BroadcastChannel === "undefined") return Promise.resolve();
  return new Promise((resolve) => {
    const channel = new BroadcastChannel(channelName);
    const done = () => {
      clearTimeout(timer);
      channel.close();
      resolve();
    };
    const timer = setTimeout(done, limitMs);
    channel.onmessage = (event: MessageEvent) => {
      if (event.data === shownMessage) done();
    };
    channel.postMessage(askMessage);
  });
}
