export type ViewName = "overlay" | "guides" | "main";

/** Any label other than the overlay's and the guides' gets the main application. */
export function viewForLabel(label: string): ViewName {
  if (label === "overlay" || label === "guides") return label;
  return "main";
}
