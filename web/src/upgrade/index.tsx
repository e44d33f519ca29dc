import type { CSSProperties, ReactNode } from "react";

export function Shell(props: { title: string; view: string; style?: CSSProperties; children?: ReactNode }) {
  return (
    <main style={props.style} data-view={props.view}>
      {props.title}
      {props.children}
    </main>
  );
}
