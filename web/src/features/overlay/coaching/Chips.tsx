// The candidate words the user may pick while dictating, and the six-seven digits beside the pill.
import { useEffect, useRef, useState } from "react";
import type { Slot } from "../../../settings";
import { isSideSlot, overlaySurface, SLOT_LAYOUT } from "../../../theme/styles";
import { sendAction } from "../events";
import { play, useWiggle } from "../motion";
import type { ShownSession } from "../snapshot";
import { chipStates, type ChipState } from "./model";
import { AddButton, useAddHere } from "./parts";

const rowJustify: Record<Slot, string> = { top: "center", bottom: "center", left: "flex-start", right: "flex-end" };

export function ChipRow({ session, known, slot }: { session: ShownSession; known: readonly string[]; slot: Slot }) {
  return (
    <div className="ov-chip-row" style={{ width: isSideSlot(slot) ? 200 : 400, justifyContent: rowJustify[slot] }}>
      {chipStates(session, known).map((chip) => (
        <ChipButton key={chip.id} {...chip} />
      ))}
    </div>
  );
}

export function ChipButton({ id, index, text, said, faded, added, numbered }: ChipState) {
  const [hovered, setHovered] = useState(false);
  const [addedHere, add] = useAddHere({ type: "learnChip", chip: id });
  const pill = useRef<HTMLDivElement>(null);
  useWiggle(pill, said);
  const wordClass = said ? "ov-strong ov-green" : index === 0 ? "ov-strong ov-link" : "";
  return (
    <div
      ref={pill}
      className={faded ? "ov-chip-button ov-faded" : "ov-chip-button"}
      style={overlaySurface}
      data-surface=""
      data-chip={index + 1}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <button type="button" className="ov-chip-choose" onClick={() => sendAction({ type: "choose", chip: id })}>
        {numbered && <span className="ov-chip-number tabular">{index + 1}</span>}
        <span className={`ov-chip-word ov-tinted ${wordClass}`}>{text}</span>
      </button>
      {((hovered && !added) || addedHere) && (
        <AddButton className="ov-grow-in" added={addedHere || added} onAdd={add} />
      )}
    </div>
  );
}

/** The two digits' life, ms: opacity and scale, and the flight along the slot's direction. */
const digitSpan = 2200;
const flight = [0, 1, -1, 1, -1, 0.8, -0.5, 0];

export function SixSevenDigit({ digit, playing, slot }: { digit: "6" | "7"; playing: boolean; slot: Slot }) {
  const outer = useRef<HTMLSpanElement>(null);
  const inner = useRef<HTMLSpanElement>(null);
  const side = isSideSlot(slot);
  const d = digit === "6" ? 1 : -1;
  useEffect(() => {
    if (!playing) return;
    const { toward } = SLOT_LAYOUT[slot];
    const base = side ? { x: 0, y: 8 * d } : { x: 8 * d, y: 0 };
    const moves = flight.map((e) => {
      const distance = 34 + 6 * e * d;
      return { transform: `translate(${base.x + toward.x * distance}px, ${base.y + toward.y * distance}px)` };
    });
    const runs = [
      play(outer.current, moves, { duration: digitSpan, easing: "ease-in-out" }),
      play(
        inner.current,
        [
          { opacity: 0, transform: "scale(0.6)", offset: 0 },
          { opacity: 1, transform: "scale(1)", offset: 0.09 },
          { opacity: 1, transform: "scale(1)", offset: 0.86 },
          { opacity: 0, transform: "scale(1)", offset: 1 },
        ],
        { duration: digitSpan },
      ),
    ];
    return () => runs.forEach((run) => run?.cancel());
  }, [playing, slot, side, d]);
  const corner = side
    ? { left: 0, [digit === "6" ? "top" : "bottom"]: 0 }
    : { top: 0, [digit === "6" ? "left" : "right"]: 0 };
  return (
    <span ref={outer} className="ov-digit" style={corner}>
      <span ref={inner} className="ov-digit-face" data-digit={digit} />
    </span>
  );
}
