import { Shell } from "./upgrade";
import { useSettings } from "./native";
import { transparent } from "./styles";

export default function Overlay() {
  const { slot } = useSettings();
  return (
    <Shell title="" view="overlay" style={transparent}>
      <div data-slot={slot} />
    </Shell>
  );
}
