// The font stacks, for code that draws or measures text; the stylesheet's --font-* tokens hold the same.

/** All text: the system UI font, Inter where installed, then the generic stacks. */
export const fontSans = '-apple-system, "Inter", system-ui, "Segoe UI", sans-serif';
/** Formula read-outs. */
export const fontMono = 'ui-monospace, "SF Mono", "DejaVu Sans Mono", Menlo, Consolas, monospace';
/** Stat numbers and number badges. */
export const fontRounded = 'ui-rounded, "SF Pro Rounded", system-ui, sans-serif';
