// Shared by the main and overlay windows: the icon set, the spinner, formatting, word counting, the packing
// of due words and the coaching rules.
import type { CSSProperties, ReactNode } from "react";

export * from "./coaching";
export * from "./format";
export * from "./Icon";
export { iconNames } from "./icons";
export * from "./Spinner";
export * from "./text";

/** The root element of a window's view: names the view for the tests and holds its content. */
export function ViewFrame(props: { title: string; view: string; style?: CSSProperties; children?: ReactNode }) {
  return (
    <main style={props.style} data-view={props.view}>
      {props.title}
      {props.children}
    </main>
  );
}
