// The Snippets screen: spoken triggers and the text pasted in their place.
import "./snippets.css";

export * from "./snippets";
export * from "./SnippetsPage";
