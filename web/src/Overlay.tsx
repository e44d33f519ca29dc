import { useEffect, useState } from "react";
import { Shell } from "./upgrade";
import { useSettings } from "./native";
import { listen } from "./shell/event";
import { transparent } from "./styles";

export default function Overlay() {
  const { slot } = useSettings();
  const [snapshot, setSnapshot] = useState<unknown>(null);
  useEffect(() => {
    const unlisten = listen<unknown>("overlay", (event) => setSnapshot(event.payload));
    return () => void unlisten.then((stop) => stop());
  }, []);
  return (
    <Shell title="" view="overlay" style={transparent}>
      <div data-slot={slot} data-live={snapshot !== null} />
    </Shell>
  );
}
