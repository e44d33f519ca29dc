import { useEffect, useState } from "react";
import { nativeBridge, type Slot } from "./native";
import { transparent } from "./styles";

export default function Guides() {
  const [highlighted, setHighlighted] = useState<Slot | null>(null);
  useEffect(() => {
    const unlisten = nativeBridge.onGuides(setHighlighted);
    return () => void unlisten.then((stop) => stop());
  }, []);
  return <div style={transparent} data-view="guides" data-slot={highlighted ?? undefined} />;
}
