// What the overlay draws for each phase of the dictation, docked at its slot.
import { memo, useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { Slot } from "../../settings";
import { isSideSlot, SLOT_LAYOUT } from "../../theme/styles";
import { CalloutBlock, CalloutList } from "./coaching/Callouts";
import { ChipRow, SixSevenDigit } from "./coaching/Chips";
import { DueWordsBlock, HeardPanel, LearnedBanner, NewsCard, SpeedHint } from "./coaching/Panels";
import { useOverlayDrag } from "./drag";
import { play } from "./motion";
import { LevelPill, OfflinePill, SpinnerPill, WakingPill } from "./Pills";
import { ResultCard } from "./ResultCard";
import type { ShownSnapshot } from "./snapshot";

interface ViewProps {
  snapshot: ShownSnapshot;
  slot: Slot;
}

/** The content column and the callouts inside it line up like the chips of the slot. */
function Column({ slot, className, style, children, ...markers }: {
  slot: Slot;
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
  "data-hit"?: string;
  "data-hold"?: string;
}) {
  return (
    <div {...markers} className={className ? `ov-column ${className}` : "ov-column"} style={{ alignItems: SLOT_LAYOUT[slot].chips, ...style }}>
      {children}
    </div>
  );
}

/**
 * The widest a chip may be beside the pill: the window less its padding, the inset from the edge, the pill
 * and the gap to it in the side slots; the window less its padding elsewhere.
 */
function chipRoom(slot: Slot): string {
  return isSideSlot(slot) ? "calc(100vw - 16px - 20px - 32px - 8px)" : "calc(100vw - 16px)";
}

export function OverlayPhaseView({ snapshot, slot }: ViewProps) {
  const { phase, session, known, savedIds } = snapshot;
  const callouts = session?.callouts ?? [];
  const room = { "--ov-chip-room": chipRoom(slot) } as CSSProperties;
  switch (phase.type) {
    case "idle":
      if (callouts.length === 0 && !snapshot.learned) return null;
      return (
        <Column slot={slot} data-hit="" style={room}>
          <CalloutBlock callouts={callouts} slot={slot} known={known} savedIds={savedIds} />
          {snapshot.learned && <LearnedBanner term={snapshot.learned} />}
        </Column>
      );
    case "recording":
      return <RecordingView snapshot={snapshot} slot={slot} />;
    case "waking":
      return (
        <div data-hit="" className="ov-fade-300">
          <WakingPill />
        </div>
      );
    case "offline":
      return (
        <div data-hit="" className="ov-fade-300">
          <OfflinePill text="Offline, can't dictate" />
        </div>
      );
    case "transcribing":
      return (
        <div data-hit="">
          {!snapshot.online ? (
            <div className="ov-fade-300">
              <OfflinePill />
            </div>
          ) : snapshot.status.speechLoading ? (
            <WakingPill />
          ) : (
            <div className="ov-spinner-enter">
              <SpinnerPill />
            </div>
          )}
        </div>
      );
    case "result": {
      const enter = SLOT_LAYOUT[slot].enter;
      const style = { ...room, "--ov-enter-x": `${enter.x}px`, "--ov-enter-y": `${enter.y}px` } as CSSProperties;
      return (
        <Column slot={slot} data-hit="" className="ov-result-enter" style={style}>
          <CalloutBlock callouts={callouts} slot={slot} known={known} savedIds={savedIds} />
          <ResultCard text={phase.text} late={phase.late} dismissAt={snapshot.dismissAt} />
        </Column>
      );
    }
  }
}

/** How long the six-seven digits play, ms, and how the pill shakes meanwhile (px along the slot's direction). */
const sixSevenSpan = 2300;
const shake = [0, -2, 3, -2, 3, -2, 3, -2, 3, -2, 3, -2, 3, 0];

/** Counts the times the session's `fun` turned to "six_seven" (not every snapshot that still carries it). */
function useSixSeven(fun: string | undefined): { runs: number; playing: boolean } {
  const before = useRef<string | undefined>(undefined);
  const [runs, setRuns] = useState(0);
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    const was = before.current;
    before.current = fun;
    if (fun === "six_seven" && was !== "six_seven") {
      setRuns((count) => count + 1);
      setPlaying(true);
    }
  }, [fun]);
  useEffect(() => {
    if (runs === 0) return;
    const timer = setTimeout(() => setPlaying(false), sixSevenSpan);
    return () => clearTimeout(timer);
  }, [runs]);
  return { runs, playing };
}

export function RecordingView({ snapshot, slot }: ViewProps) {
  const { session } = snapshot;
  const layout = SLOT_LAYOUT[slot];
  const drag = useOverlayDrag();
  const pill = useRef<HTMLDivElement>(null);
  const { runs, playing } = useSixSeven(session?.fun);
  const toward = useRef(layout.toward);
  toward.current = layout.toward;
  useEffect(() => {
    if (runs === 0) return;
    const { x, y } = toward.current;
    const frames = shake.map((offset) => ({ transform: `translate(${x * offset}px, ${y * offset}px)` }));
    const run = play(pill.current, frames, { duration: 2350, easing: "ease-in-out" });
    return () => run?.cancel();
  }, [runs]);

  return (
    <div className="ov-recording" style={{ flexDirection: layout.direction }}>
      <RecordingContent
        session={session}
        online={snapshot.online}
        learned={snapshot.learned}
        suggested={snapshot.suggested}
        spellings={snapshot.spellings}
        known={snapshot.known}
        savedIds={snapshot.savedIds}
        slot={slot}
        playing={playing}
      />
      <div ref={pill} data-hit="" className="ov-pill-block" {...drag}>
        <LevelPill
          vertical={isSideSlot(slot)}
          levels={snapshot.levels}
          expanded={snapshot.expanded}
          struggling={snapshot.debug && session?.struggling === true}
        />
        <SixSevenDigit digit="6" playing={playing} slot={slot} />
        <SixSevenDigit digit="7" playing={playing} slot={slot} />
      </div>
    </div>
  );
}

type ContentProps = Pick<ShownSnapshot, "session" | "online" | "learned" | "suggested" | "spellings" | "known" | "savedIds"> & {
  slot: Slot;
  playing: boolean;
};

/**
 * The column beside the pill while recording. Its parts keep their identity while only the levels change, so
 * it is drawn again only when its content does, not with every move of the bars.
 */
const RecordingContent = memo(function RecordingContent({ session, online, learned, suggested, spellings, known, savedIds, slot, playing }: ContentProps) {
  const layout = SLOT_LAYOUT[slot];
  const callouts = session?.callouts ?? [];
  const chips = session?.chips ?? [];
  const content: ReactNode[] = [];
  if (!online) content.push(<OfflinePill key="offline" />);
  if (session && (session.heard !== "" || session.names.length > 0)) {
    content.push(<HeardPanel key="heard" text={session.heard} names={session.names} />);
  }
  if (learned) content.push(<LearnedBanner key="learned" term={learned} />);
  if (session?.news) content.push(<NewsCard key="news" suggested={suggested} spellings={spellings} />);
  if (session && session.due.length > 0 && !session.news) {
    content.push(<DueWordsBlock key="due" due={session.due} alignment={layout.chips} />);
  }
  if (session && typeof session.speed === "number") {
    content.push(
      <div key="speed" className="ov-speed-enter">
        <SpeedHint speed={session.speed} />
      </div>,
    );
  }
  if (session && (callouts.length > 0 || chips.length > 0)) {
    content.push(
      <Column key="hold" slot={slot} data-hold="">
        <CalloutList callouts={callouts} known={known} savedIds={savedIds} />
        {chips.length > 0 && <ChipRow session={session} known={known} slot={slot} />}
      </Column>,
    );
  }
  if (content.length === 0) return null;

  const gapSide = `margin${slot.charAt(0).toUpperCase()}${slot.slice(1)}` as const;
  return (
    <Column
      slot={slot}
      data-hit=""
      className={playing ? "ov-content ov-far" : "ov-content"}
      style={{ [gapSide]: playing ? layout.far : layout.near, "--ov-chip-room": chipRoom(slot) } as CSSProperties}
    >
      {content}
    </Column>
  );
});
