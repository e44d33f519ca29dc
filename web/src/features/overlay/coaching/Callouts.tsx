// Callouts: short notes on what the user just said, one chip each, and what clicking them opens.
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { CalloutKind } from "../../../backend/messages";
import type { Slot } from "../../../settings";
import { SLOT_LAYOUT } from "../../../theme/styles";
import { formatNumber, Icon } from "../../../upgrade";
import type { OverlayAction } from "../events";
import { play, useWiggle } from "../motion";
import type { ShownCallout } from "../snapshot";
import { Confetti } from "./Confetti";
import { reviewMarks, streakDays } from "./model";
import { ActionButton, AddButton, Pill, useAddHere } from "./parts";

/** How each kind of callout enters. */
const entryClass: Record<CalloutKind, string> = {
  remembered: "ov-enter-pop",
  misused: "ov-enter-pop",
  daily: "ov-enter-pop",
  upgrade: "ov-enter-fade",
  translated: "ov-enter-fade",
  milestone: "ov-enter-burst",
  streak: "ov-enter-burst",
};

export interface CalloutContext {
  known: readonly string[];
  savedIds: Readonly<Record<string, string>>;
}

/** The callouts in a `data-hold` column, or nothing without callouts. */
export function CalloutBlock({ callouts, slot, ...context }: CalloutContext & { callouts: readonly ShownCallout[]; slot: Slot }) {
  if (callouts.length === 0) return null;
  return (
    <div data-hold="" className="ov-column" style={{ alignItems: SLOT_LAYOUT[slot].chips }}>
      <CalloutList callouts={callouts} {...context} />
    </div>
  );
}

export function CalloutList({ callouts, ...context }: CalloutContext & { callouts: readonly ShownCallout[] }) {
  return callouts.map((callout) => (
    <div key={callout.id} className={entryClass[callout.kind]} data-callout={callout.kind}>
      <CalloutChip callout={callout} {...context} />
    </div>
  ));
}

export function CalloutChip({ callout, known, savedIds }: CalloutContext & { callout: ShownCallout }) {
  const id = Object.hasOwn(savedIds, callout.text) ? savedIds[callout.text] : undefined;
  const openWord: OverlayAction | null = id === undefined ? null : { type: "openWord", id };
  const clickable = (action: OverlayAction | null, chip: ReactNode) =>
    action ? <ActionButton action={action}>{chip}</ActionButton> : chip;
  switch (callout.kind) {
    case "remembered":
      return clickable(openWord, <RememberedChip word={callout.text} reviews={callout.reviews} />);
    case "misused":
      return clickable(openWord, <MisusedChip word={callout.text} />);
    case "daily":
      return clickable({ type: "open", page: "home" }, <DailyChip word={callout.text} />);
    case "upgrade":
      return <UpgradeChip callout={callout} />;
    case "translated":
      return <TranslatedChip callout={callout} known={known.includes(callout.text.toLowerCase())} />;
    case "milestone":
      return clickable({ type: "open", page: "insights" }, <MilestoneChip count={callout.text} label={callout.detail} />);
    case "streak":
      return clickable({ type: "open", page: "insights" }, <StreakChip days={streakDays(callout.text)} />);
  }
}

export function DailyChip({ word }: { word: string }) {
  return (
    <Pill height={28} className="ov-chip ov-gap-8">
      <span className="ov-strong ov-link">{word}</span>
      <Icon name="check" size={11} strokeWidth={4} className="ov-link" />
    </Pill>
  );
}

export function MisusedChip({ word }: { word: string }) {
  return (
    <Pill height={28} className="ov-chip ov-gap-6">
      <span className="ov-bang">!</span>
      <span className="ov-strong ov-misused">{word}</span>
      <span className="ov-aside">doesn't fit here</span>
    </Pill>
  );
}

/** Waits this long after it first shows before its progress moves on, ms. */
const revealDelay = 300;

export function RememberedChip({ word, reviews }: { word: string; reviews: number }) {
  const [revealed, setRevealed] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setRevealed(true), revealDelay);
    return () => clearTimeout(timer);
  }, []);
  const marks = reviewMarks(reviews, revealed);
  const dots = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (marks.pulse === null || marks.check) return;
    const dot = dots.current?.children[marks.pulse];
    const run = play(dot ?? null, [{ transform: "scale(1)" }, { transform: "scale(1.9)" }, { transform: "scale(1)" }], {
      duration: 440,
      easing: "ease-out",
    });
    return () => run?.cancel();
  }, [marks.pulse, marks.check]);
  return (
    <Pill height={28} className="ov-chip ov-gap-8">
      <span className="ov-strong ov-link">{word}</span>
      {marks.check ? (
        <Icon name="check" size={11} strokeWidth={4} className="ov-link ov-check-in" />
      ) : (
        <span ref={dots} className="ov-dots" data-dots={marks.dots.join(" ")}>
          {marks.dots.map((opacity, i) => (
            <span key={i} className="ov-dot" style={{ opacity }} />
          ))}
        </span>
      )}
    </Pill>
  );
}

export function MilestoneChip({ count, label }: { count: string; label: string }) {
  return (
    <div className="ov-behind-host">
      <Confetti />
      <Pill height={34} className="ov-chip-large">
        <Icon name="party" size={15} className="ov-dictionary" />
        <span className="ov-count">{count}</span>
        <span className="ov-muted">{label || "words dictated"}</span>
      </Pill>
    </div>
  );
}

/** How long after it shows (or its days change) the streak counts the new day, ms. */
const streakDelay = 600;

export function StreakChip({ days }: { days: number }) {
  const [shown, setShown] = useState(days - 1);
  const [bumps, setBumps] = useState(0);
  useEffect(() => {
    setShown(days - 1);
    const timer = setTimeout(() => {
      setShown(days);
      setBumps((count) => count + 1);
    }, streakDelay);
    return () => clearTimeout(timer);
  }, [days]);
  return (
    <Pill height={34} className="ov-chip-large ov-streak">
      <Icon key={`flame${bumps}`} name="flame" size={15} className={bumps > 0 ? "ov-dictionary ov-hop" : "ov-dictionary"} />
      <span key={`count${bumps}`} className={bumps > 0 ? "ov-count ov-slide-in" : "ov-count"}>
        {formatNumber(shown)}
      </span>
      <span className="ov-muted">day streak</span>
      {bumps > 0 && (
        <span key={`plus${bumps}`} className="ov-plus-one" aria-hidden="true">
          +1
        </span>
      )}
    </Pill>
  );
}

export function TranslatedChip({ callout, known }: { callout: ShownCallout; known: boolean }) {
  const [added, add] = useAddHere({ type: "learn", callout: callout.id });
  const chip = useRef<HTMLDivElement>(null);
  useWiggle(chip, callout.said);
  const withButton = !known || added;
  return (
    <div ref={chip} className="ov-wide-chip-host">
      <Pill height={28} className="ov-wide-chip" style={paddingRight(withButton)}>
        <Icon
          name={callout.said ? "check" : "globe"}
          size={12}
          strokeWidth={callout.said ? 3.5 : 2}
          className={callout.said ? "ov-green" : "ov-muted"}
        />
        <span className={callout.said ? "ov-strong ov-tinted ov-green" : "ov-strong ov-tinted ov-link"}>
          {callout.text}
        </span>
        <span className="ov-aside ov-ellipsis">{callout.detail}</span>
        {withButton && <AddButton added={added} onAdd={add} />}
      </Pill>
    </div>
  );
}

export function UpgradeChip({ callout }: { callout: ShownCallout }) {
  const [added, add] = useAddHere({ type: "adopt", callout: callout.id });
  const adoptable = typeof callout.suggestion === "string";
  return (
    <Pill height={28} className="ov-wide-chip" style={paddingRight(adoptable)}>
      <span className="ov-said-before ov-ellipsis">{callout.detail}</span>
      <Icon name="arrowRight" size={11} className="ov-muted ov-faded-icon" />
      <span className="ov-strong ov-link ov-nowrap">{callout.text}</span>
      {adoptable && <AddButton added={added} onAdd={add} />}
    </Pill>
  );
}

function paddingRight(withButton: boolean): CSSProperties {
  return { paddingRight: withButton ? 4 : 12 };
}
