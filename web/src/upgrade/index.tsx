import type { CSSProperties } from "react";

export function Shell(props: { title: string; style?: CSSProperties; "data-ready"?: boolean }) {
  return (
    <main style={props.style} data-ready={props["data-ready"]}>
      {props.title}
    </main>
  );
}
