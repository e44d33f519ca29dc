import { useEffect, useState } from "react";
import { ViewFrame } from "../../upgrade";
import { useSettings } from "../../settings";
import { listen } from "../../shell/event";
import { transparent } from "../../theme/styles";

export default function Overlay() {
  const { slot } = useSettings();
  const [snapshot, setSnapshot] = useState<unknown>(null);
  useEffect(() => {
    const unlisten = listen<unknown>("overlay", (event) => setSnapshot(event.payload));
    return () => void unlisten.then((stop) => stop());
  }, []);
  return (
    <ViewFrame title="" view="overlay" style={transparent}>
      <div data-slot={slot} data-live={snapshot !== null} />
    </ViewFrame>
  );
}
