// What the library's list screens share: deletable rows and the add bar's look.
import "./lists.css";

export * from "./DeletableRow";
