import type { CSSProperties, ReactNode } from "react";

/** The root element of a window's view: names the view for the tests and holds its content. */
export function ViewFrame(props: { title: string; view: string; style?: CSSProperties; children?: ReactNode }) {
  return (
    <main style={props.style} data-view={props.view}>
      {props.title}
      {props.children}
    </main>
  );
}
