// Where a dictation went, as pictures: the application's icon from the native side and the web site's icon from
// the site itself. Each loader keeps one cache from key to the pending or finished image address; a failure
// counts as no image and is not tried again.
import { nativeBridge } from "../../native";
import { fetch as shellFetch } from "../../shell/http";

/** Terminal programs: a site seen in them is a badge on the terminal's icon, not the other way round. */
export const terminalBundleIds: ReadonlySet<string> = new Set([
  "com.mitchellh.ghostty",
  "com.apple.Terminal",
  "com.googlecode.iterm2",
  "dev.warp.Warp-Stable",
  "net.kovidgoyal.kitty",
  "org.alacritty",
  "com.github.wez.wezterm",
]);

// Names that never lead to a public host: loopback, link-local multicast names, private-use and reserved tops.
const privateSuffixes = ["localhost", "local", "internal", "lan", "home.arpa", "intranet", "test", "invalid"];

/**
 * The address of a site's icon: "https://" + its host + "/favicon.ico". A site comes from history entries
 * (server data) and the request leaves from this computer, so only a plain public host name qualifies: no IP
 * literal, port, credentials, single-label or private-use name. Answers null for anything else.
 */
export function faviconUrl(site: string | undefined): string | null {
  const text = site?.trim();
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(/^[a-z][a-z\d+.-]*:\/\//i.test(text) ? text : `https://${text}`);
  } catch {
    return null;
  }
  if (!/^https?:$/.test(url.protocol) || url.port !== "" || url.username !== "" || url.password !== "") return null;
  const host = url.hostname.replace(/\.$/, "").toLowerCase();
  if (host.startsWith("[") || /^[\d.]+$/.test(host) || !host.includes(".")) return null;
  if (privateSuffixes.some((suffix) => host === suffix || host.endsWith(`.${suffix}`))) return null;
  if (!/^[a-z\d.-]+$/.test(host) || host.split(".").some((label) => label === "")) return null;
  return `https://${host}/favicon.ico`;
}

/** Which picture is the icon and which the badge: terminals keep their own icon with the site as badge. */
export function iconLayout(bundleID: string | undefined, hasSite: boolean): { main: "app" | "site"; badge: "app" | "site" | null } {
  if (!hasSite) return { main: "app", badge: null };
  return bundleID !== undefined && terminalBundleIds.has(bundleID) ? { main: "app", badge: "site" } : { main: "site", badge: "app" };
}

/** An object address for the bytes when they decode as an image; null otherwise. */
async function imageAddress(bytes: Uint8Array, type: string): Promise<string | null> {
  if (bytes.length === 0) return null;
  const address = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
  try {
    const image = new Image();
    image.src = address;
    await image.decode();
    return address;
  } catch {
    URL.revokeObjectURL(address);
    return null;
  }
}

export type ImageLoader = (key: string) => Promise<string | null>;

/** Wraps a loader in its cache: each key is loaded once, and a failure reads as no image. */
export function cachedLoader(load: ImageLoader): ImageLoader & { cache: Map<string, Promise<string | null>> } {
  const cache = new Map<string, Promise<string | null>>();
  const cached = (key: string) => {
    let pending = cache.get(key);
    if (!pending) {
      pending = load(key).catch(() => null);
      cache.set(key, pending);
    }
    return pending;
  };
  return Object.assign(cached, { cache });
}

/** The application's icon (PNG bytes from the native side; empty bytes mean none). */
export const appImage = cachedLoader(async (bundleID) => imageAddress(await nativeBridge.appIcon(bundleID), "image/png"));

/**
 * The site's icon, fetched without the account's token and without following redirects (a redirect could
 * point at a private address), counted only for a successful answer that decodes as an image.
 */
export const siteImage = cachedLoader(async (site) => {
  const url = faviconUrl(site);
  if (!url) return null;
  const response = await shellFetch(url, { method: "GET", maxRedirections: 0, connectTimeout: 10_000 });
  if (!response.ok) {
    await response.cancel().catch(() => {});
    return null;
  }
  const type = response.headers.get("Content-Type") ?? "";
  return imageAddress(await response.bytes(), type.startsWith("image/") ? type : "image/x-icon");
});
