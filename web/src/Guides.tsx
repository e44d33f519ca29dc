import { useSettings } from "./native";
import { transparent } from "./styles";

export default function Guides() {
  const { slot } = useSettings();
  return <div style={transparent} data-view="guides" data-slot={slot} />;
}
