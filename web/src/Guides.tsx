import { nativeReady } from "./native";
import { transparent } from "./styles";

export default function Guides() {
  return <div style={transparent} data-ready={nativeReady()} />;
}
