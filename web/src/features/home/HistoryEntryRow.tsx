import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { HistoryEntry } from "../../backend/messages";
import type { DictationController } from "../../dictation";
import { classes, ContextMenu, IconButton, platformText, type MenuItem } from "../../kit";
import { nativeBridge } from "../../native";
import { countWords, formatNumber, formatTimeOfDay, Icon, Spinner, type IconName } from "../../upgrade";
import { AppIcon, PlayingRing, useAudioPlayback } from "../playback";
import { excerptAroundMatch, splitMatches } from "./history";

/** How long "Copied" shows. */
export const copiedMillis = 1500;

/** Puts text on the clipboard through the native side, else through the page's own clipboard. */
async function copyText(text: string): Promise<void> {
  try {
    await nativeBridge.clipboardWrite(text);
  } catch {
    await navigator.clipboard?.writeText(text).catch(() => {});
  }
}

function Highlighted({ text, search }: { text: string; search: string }) {
  return (
    <>
      {splitMatches(text, search).map((piece, index) =>
        piece.match ? (
          <mark key={index} className="q-match">
            {piece.text}
          </mark>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}

function RowButton({ icon, label, onClick }: { icon: IconName; label: string; onClick: (event: MouseEvent<HTMLButtonElement>) => void }) {
  return (
    <IconButton label={label} className="q-entry-button" onClick={onClick}>
      <Icon name={icon} size={14} />
    </IconButton>
  );
}

export interface HistoryEntryRowProps {
  dictation: DictationController;
  entry: HistoryEntry;
  /** The entry has a recording. */
  recorded: boolean;
  /** The search text being typed, marked in the text. */
  search: string;
}

/** One dictation: its time and words, where it went, its text, and copy, play and the row's menu. */
export function HistoryEntryRow({ dictation, entry, recorded, search }: HistoryEntryRowProps) {
  const { playback, state: sound } = useAudioPlayback();
  const [expanded, setExpanded] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [copied, setCopied] = useState<"text" | "id" | null>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const playing = sound.playing === entry.id;
  const fetching = sound.fetching === entry.id;
  const failure = sound.failed?.id === entry.id ? sound.failed.message : null;
  const copy = (what: "text" | "id") => {
    void copyText(what === "text" ? entry.text : entry.id.toUpperCase());
    setCopied(what);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(null), copiedMillis);
  };
  const toggle = () => void playback.toggleRecording(entry.id);
  const items: MenuItem[] = [
    { label: "Copy", icon: "copy", onSelect: () => copy("text") },
    ...(recorded
      ? [
          { label: "Play Recording", icon: "play", onSelect: toggle } satisfies MenuItem,
          { label: platformText.showRecording, icon: "folder", onSelect: () => void playback.reveal(entry.id) } satisfies MenuItem,
        ]
      : []),
    { label: "Copy ID", icon: "hash", onSelect: () => copy("id") },
    { label: "Delete", icon: "trash", destructive: true, onSelect: () => dictation.send({ deleteEntry: { id: entry.id } }) },
  ];

  const rowRef = useRef<HTMLDivElement>(null);
  const onClick = () => {
    // Selecting text in an open entry is not a click on it.
    const selection = window.getSelection();
    if (selection && !selection.isCollapsed && selection.anchorNode && rowRef.current?.contains(selection.anchorNode)) return;
    setExpanded((open) => !open);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    setExpanded((open) => !open);
  };
  const ringOnly = playing && !hovered && menuAt === null && sound.span !== null;
  const showButtons = hovered || playing || fetching || copied !== null || menuAt !== null;
  const where = [entry.site, entry.app].filter(Boolean).join(" · ");

  return (
    <div
      ref={rowRef}
      className={classes("q-entry", expanded && "q-entry-expanded")}
      role="button"
      tabIndex={0}
      aria-expanded={expanded}
      data-entry={entry.id}
      onClick={onClick}
      onKeyDown={onKeyDown}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onContextMenu={(event) => {
        event.preventDefault();
        setMenuAt({ x: event.clientX, y: event.clientY });
      }}
    >
      <div className="q-entry-when tabular">
        <div>{formatTimeOfDay(entry.date)}</div>
        {(hovered || expanded) && <div>{formatNumber(countWords(entry.text))} words</div>}
      </div>
      <span className="q-entry-app" title={where || undefined}>
        <AppIcon bundleID={entry.bundleID} site={entry.site} size={18} />
      </span>
      <div className="q-entry-body">
        <div className={classes("q-entry-text", expanded ? "selectable" : "q-clamp-2")}>
          <Highlighted text={expanded ? entry.text : excerptAroundMatch(entry.text, search)} search={search} />
        </div>
        {failure && (
          <div className="q-entry-error" role="alert">
            {failure}
          </div>
        )}
      </div>
      <div className="q-entry-buttons">
        {ringOnly ? (
          <PlayingRing span={sound.span!} />
        ) : (
          showButtons && (
            <>
              {recorded &&
                (fetching ? (
                  <IconButton label="Stop" className="q-entry-button" onClick={toggle}>
                    <Spinner size={12} />
                  </IconButton>
                ) : (
                  <RowButton icon={playing ? "stop" : "play"} label={playing ? "Stop" : "Play"} onClick={toggle} />
                ))}
              <RowButton icon={copied === "text" ? "check" : "copy"} label={copied === "text" ? "Copied" : "Copy"} onClick={() => copy("text")} />
              <RowButton
                icon="more"
                label="More"
                onClick={(event) => {
                  const box = event.currentTarget.getBoundingClientRect();
                  setMenuAt({ x: box.right - 176, y: box.bottom + 4 });
                }}
              />
            </>
          )
        )}
      </div>
      {menuAt && <ContextMenu at={menuAt} items={items} onClose={() => setMenuAt(null)} />}
    </div>
  );
}
