// The font stacks, for code that draws or measures text; the stylesheet's --font-* tokens hold the same.
// The keywords for the system fonts of Apple's systems (-apple-system, ui-monospace, ui-rounded) are left
// out: nothing here answers to them, and the engine would look each up in vain for every text style in the
// window's first layout (about 15 ms of it).

/** All text: Inter where installed, else the desktop's own UI font. */
export const fontSans = '"Inter", system-ui, "Segoe UI", sans-serif';
/** Formula read-outs. */
export const fontMono = '"SF Mono", "DejaVu Sans Mono", Menlo, Consolas, monospace';
/** Stat numbers and number badges. */
export const fontRounded = '"SF Pro Rounded", system-ui, sans-serif';
