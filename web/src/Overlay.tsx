import { Shell } from "./upgrade";
import { nativeReady } from "./native";
import { transparent } from "./styles";

export default function Overlay() {
  return <Shell title="" style={transparent} data-ready={nativeReady()} />;
}
