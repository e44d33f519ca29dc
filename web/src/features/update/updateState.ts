// The self-update as the screens see it: what is downloaded and whether this installation can install it, and
// the maker's download page for when it cannot.
import { useEffect, useState } from "react";
import { platformText } from "../../kit";
import { nativeBridge, type UpdateState } from "../../native";

/** The maker's web site: a setting of the build. */
export const siteUrl = "https://quillo.example";

/** The download page for this desktop: the site's "/download", then the desktop's own path. */
export function downloadUrl(site: string = siteUrl, path: string = platformText.downloadPath): string {
  return `${site}/download${path}`;
}

export function openDownloadPage(): void {
  void nativeBridge.openUrl(downloadUrl()).catch(() => {});
}

/**
 * The update state: asked once at start and, given a period in milliseconds, again every period (a failed
 * question changes nothing); an "update-ready" event sets the downloaded version at once.
 */
export function useUpdateState(periodMs?: number): UpdateState {
  const [state, setState] = useState<UpdateState>({ canInstall: false, ready: null });
  useEffect(() => {
    let live = true;
    const ask = () => {
      nativeBridge.updateState().then(
        (answer) => live && setState(answer),
        () => {},
      );
    };
    ask();
    const timer = periodMs === undefined ? undefined : setInterval(ask, periodMs);
    const unlisten = nativeBridge.onUpdateReady((ready) => live && setState((old) => ({ ...old, ready })));
    return () => {
      live = false;
      clearInterval(timer);
      void unlisten.then((stop) => stop());
    };
  }, [periodMs]);
  return state;
}
