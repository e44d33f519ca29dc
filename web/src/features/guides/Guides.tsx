import { useEffect, useState } from "react";
import { nativeBridge } from "../../native";
import type { Slot } from "../../settings";
import { transparent } from "../../theme/styles";

export default function Guides() {
  const [highlighted, setHighlighted] = useState<Slot | null>(null);
  useEffect(() => {
    const unlisten = nativeBridge.onGuides(setHighlighted);
    return () => void unlisten.then((stop) => stop());
  }, []);
  return <div style={transparent} data-view="guides" data-slot={highlighted ?? undefined} />;
}
