import { useEffect, useState } from "react";
import { Shell } from "./upgrade";
import { nativeReady } from "./native";

export default function App() {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    setReady(nativeReady());
  }, []);
  return <Shell title="Quillo" data-ready={ready} />;
}
