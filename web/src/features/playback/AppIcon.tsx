import { useEffect, useState, type CSSProperties } from "react";
import { appImage, iconLayout, siteImage, type ImageLoader } from "./appIcons";

/** The image address for the key from the loader; null while loading, without a key, or when there is none. */
function useLoadedImage(loader: ImageLoader, key: string | undefined): string | null {
  const [loaded, setLoaded] = useState<{ key: string; address: string | null } | null>(null);
  useEffect(() => {
    if (!key) return;
    let live = true;
    void loader(key).then((address) => {
      if (live) setLoaded({ key, address });
    });
    return () => {
      live = false;
    };
  }, [loader, key]);
  // A changed key shows nothing until its own image arrives.
  return loaded && loaded.key === key ? loaded.address : null;
}

/** The application drawn without an image: a 2 x 2 grid of rounded squares. */
function AppGrid({ size }: { size: number }) {
  return (
    <svg className="q-app-grid" width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" data-app-icon="grid">
      {[1.5, 8.5].flatMap((y) => [1.5, 8.5].map((x) => <rect key={`${x},${y}`} x={x} y={y} width={6} height={6} rx={1.75} fill="currentColor" />))}
    </svg>
  );
}

function AppPicture({ address, size }: { address: string | null; size: number }) {
  if (!address) return <AppGrid size={size} />;
  return <img className="q-app-image" src={address} width={size} height={size} alt="" data-app-icon="app" />;
}

/** The site's icon on a white tile with a 4 px radius and 3 px padding. */
function SitePicture({ address, size }: { address: string; size: number }) {
  return (
    <span className="q-site-tile" style={{ width: size, height: size }} data-app-icon="site">
      <img src={address} alt="" />
    </span>
  );
}

export interface AppIconProps {
  bundleID?: string;
  site?: string;
  size: number;
}

/**
 * Where a dictation went: the application's icon, the site's icon, or one with the other as a badge (half the
 * size, at the bottom-right corner, 3 px outside it).
 */
export function AppIcon({ bundleID, site, size }: AppIconProps) {
  const app = useLoadedImage(appImage, bundleID);
  const siteAddress = useLoadedImage(siteImage, site);
  const layout = iconLayout(bundleID, siteAddress !== null);
  const picture = (which: "app" | "site", px: number) =>
    which === "site" && siteAddress ? <SitePicture address={siteAddress} size={px} /> : <AppPicture address={app} size={px} />;
  const badgeSize = size / 2;
  const badgeStyle: CSSProperties = { width: badgeSize, height: badgeSize, right: -3, bottom: -3 };
  return (
    <span className="q-app-icon" style={{ width: size, height: size }}>
      {picture(layout.main, size)}
      {layout.badge && (
        <span className="q-app-badge" style={badgeStyle}>
          {picture(layout.badge, badgeSize)}
        </span>
      )}
    </span>
  );
}
