// What the main window tells the overlay window (the snapshot) and what the overlay asks back (its actions).
import { z } from "../kit/schema";
import type { ServiceStatus, SessionState } from "../backend/messages";
import type { Library, Term } from "../backend/records";
import type { DictationState, OverlayPhase } from "./contract";

/** The state fields the overlay shows: a change of any of them sends a new snapshot. */
export const overlayKeys = [
  "phase", "session", "levels", "expanded", "dismissAt", "online", "status", "library", "learned",
] as const satisfies readonly (keyof DictationState)[];

export interface OverlaySnapshot {
  phase: OverlayPhase;
  levels: number[];
  expanded: boolean;
  session: SessionState | null;
  online: boolean;
  status: ServiceStatus;
  dismissAt: number | null;
  learned: Term | null;
  /** The `better` text of every saved upgrade, lower-cased. */
  known: string[];
  /** Each saved upgrade's `better` text (as it is) to its id; the first of a text wins. */
  savedIds: Record<string, string>;
  /** The `better` text of every suggested upgrade. */
  suggested: string[];
  /** The word of every suggested spelling. */
  spellings: string[];
  debug: boolean;
}

type LibraryLists = Pick<OverlaySnapshot, "known" | "savedIds" | "suggested" | "spellings">;

const noLibrary: LibraryLists = Object.freeze({ known: [], savedIds: {}, suggested: [], spellings: [] });

// Snapshots go out with every level push (twenty a second while recording); the lists only change with the
// library, so each library object derives them once.
const listsByLibrary = new WeakMap<Library, LibraryLists>();

function libraryLists(library: Library | null): LibraryLists {
  if (!library) return noLibrary;
  let lists = listsByLibrary.get(library);
  if (!lists) {
    const savedIds: Record<string, string> = {};
    for (const upgrade of library.saved) if (!Object.hasOwn(savedIds, upgrade.better)) savedIds[upgrade.better] = upgrade.id;
    lists = {
      known: library.saved.map((upgrade) => upgrade.better.toLowerCase()),
      savedIds,
      suggested: library.suggested.map((upgrade) => upgrade.better),
      spellings: library.spellings.map((spelling) => spelling.word),
    };
    listsByLibrary.set(library, lists);
  }
  return lists;
}

export function overlaySnapshot(state: DictationState, debug: boolean): OverlaySnapshot {
  return {
    phase: state.phase,
    levels: state.levels,
    expanded: state.expanded,
    session: state.session,
    online: state.online,
    status: state.status,
    dismissAt: state.dismissAt,
    learned: state.learned,
    ...libraryLists(state.library),
    debug,
  };
}

/** Pages the overlay may open. */
const overlayPage = z.enum(["home", "insights", "vocabulary", "dictionary", "settings"]);

export const OverlayAction = z.discriminatedUnion("type", [
  z.object({ type: z.literal("choose"), chip: z.string() }),
  z.object({ type: z.literal("learnChip"), chip: z.string() }),
  z.object({ type: z.literal("adopt"), callout: z.string() }),
  z.object({ type: z.literal("learn"), callout: z.string() }),
  z.object({ type: z.literal("undoLearned") }),
  z.object({ type: z.literal("openLearned") }),
  z.object({ type: z.literal("finish") }),
  z.object({ type: z.literal("cancel") }),
  z.object({ type: z.literal("dismiss") }),
  z.object({ type: z.literal("dismissWaking") }),
  z.object({ type: z.literal("copy"), text: z.string() }),
  z.object({ type: z.literal("openWord"), id: z.string() }),
  z.object({ type: z.literal("openNews"), page: z.enum(["vocabulary", "dictionary"]) }),
  z.object({ type: z.literal("open"), page: overlayPage }),
]);
export type OverlayAction = z.output<typeof OverlayAction>;
