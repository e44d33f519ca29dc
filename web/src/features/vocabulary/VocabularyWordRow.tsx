import { useEffect, useRef, useState } from "react";
import type { Library, Upgrade } from "../../backend/records";
import type { DictationController } from "../../dictation";
import { activateOnKey, classes, ContextMenu, SmallLabel, useNow, useRowMenu } from "../../kit";
import { flagEmoji, formatRelative, Icon, nativeLanguageOf, upgradeStatus } from "../../upgrade";
import { ListenButton } from "../playback";
import { ExampleSentence, TranslationLine } from "../suggestions";
import { countdownText, reviewDots } from "./words";

/** Wait before an opened word is scrolled to, so that it has expanded first. */
const scrollDelay = 150;
/** How long an opened word is kept centred while the page around it settles. */
const settleTime = 2000;

/** "Back at start in 4:59", counting down every second; nothing once the time is up. */
function BackAtStart({ until }: { until: number }) {
  const now = useNow(1000);
  const text = countdownText(until - now);
  if (text === null) return null;
  return <div className="q-word-countdown tabular">Back at start in {text}</div>;
}

function ReviewDots({ reviews }: { reviews: number }) {
  return (
    <span className="q-dots" aria-label={`${reviews} of ${reviewDots} reviews`}>
      {Array.from({ length: reviewDots }, (_, index) => (
        <span key={index} className={classes("q-review-dot", index < reviews && "q-review-dot-done")} />
      ))}
    </span>
  );
}

export interface VocabularyWordRowProps {
  dictation: DictationController;
  library: Library;
  upgrade: Upgrade;
  /** When the word was asked for (the request's time): each new value opens the row and brings it into view. */
  opened?: number;
  now: number;
}

/** A saved word: listen, its translation and note; opened, what it replaces, an example and when it comes back. */
export function VocabularyWordRow({ dictation, library, upgrade, opened, now }: VocabularyWordRowProps) {
  const [expanded, setExpanded] = useState(false);
  const menu = useRowMenu();
  const row = useRef<HTMLDivElement>(null);
  const status = upgradeStatus(upgrade, now);
  const native = nativeLanguageOf(library);
  const translation = native ? upgrade.translations?.[0] : undefined;

  useEffect(() => {
    if (opened === undefined) return;
    setExpanded(true);
    const centre = () => row.current?.scrollIntoView({ behavior: "smooth", block: "center" });
    let observer: ResizeObserver | undefined;
    const start = setTimeout(() => {
      centre();
      // The page may still be settling (filters just cleared, charts measured): a scroll under way keeps
      // its old target, so centre again whenever the page's column changes size, for a moment.
      const column = row.current?.closest(".q-page")?.firstElementChild;
      if (!column || typeof ResizeObserver === "undefined") return;
      observer = new ResizeObserver(centre);
      observer.observe(column);
    }, scrollDelay);
    const stop = setTimeout(() => observer?.disconnect(), scrollDelay + settleTime);
    return () => {
      clearTimeout(start);
      clearTimeout(stop);
      observer?.disconnect();
    };
  }, [opened]);

  const toggle = () => setExpanded((open) => !open);
  const remove = () => dictation.send({ removeUpgrade: { id: upgrade.id } });
  const backAt = upgrade.shownAt ? upgrade.shownAt.getTime() + library.rules.shownCooldown * 1000 : null;

  return (
    <div
      ref={row}
      className={classes("q-suggestion", expanded && "q-suggestion-selected")}
      data-word={upgrade.id}
      data-status={status.kind}
      role="button"
      tabIndex={0}
      aria-expanded={expanded}
      onClick={toggle}
      onKeyDown={activateOnKey(toggle)}
      onContextMenu={menu.onContextMenu}
    >
      <div className="q-suggestion-line">
        <ListenButton text={upgrade.better} prefetch={expanded || status.kind === "due"} />
        <div className="q-suggestion-text">
          {expanded ? (
            <div className="q-word-instead">
              <span className="q-word-better">{upgrade.better}</span>
              <span className="q-muted">instead of</span>
              {(upgrade.weaker ?? [upgrade.plain]).map((weaker, index) => (
                <span key={index} className="q-word-chip">
                  {weaker}
                </span>
              ))}
            </div>
          ) : (
            <>
              <div className="q-word-title">
                <span className="q-word-better">{upgrade.better}</span>
                {translation !== undefined && (
                  <span className="q-faint">
                    {flagEmoji(native!)} {translation}
                  </span>
                )}
              </div>
              <div className="q-word-note q-clamp-2">{upgrade.note}</div>
            </>
          )}
        </div>
        <div className="q-word-state">
          {status.kind === "learned" ? (
            <span className="q-learned q-success-pill">
              <Icon name="check" size={10} />
              Learned
            </span>
          ) : (
            <>
              {status.kind === "due" ? (
                <span className="q-word-due">Due</span>
              ) : (
                <span className="q-muted">{formatRelative(status.until, new Date(now))}</span>
              )}
              <ReviewDots reviews={upgrade.reviews} />
            </>
          )}
          <Icon name="chevronRight" size={12} className={classes("q-chevron", "q-faint", expanded && "q-chevron-open")} />
        </div>
      </div>
      {expanded && (
        <div className="q-word-detail" onClick={(event) => event.stopPropagation()}>
          <TranslationLine library={library} upgrade={upgrade} />
          <SmallLabel text="In a sentence" />
          <ExampleSentence example={upgrade.example} plain={upgrade.plain} better={upgrade.better} />
          <div className="q-word-note">{upgrade.note}</div>
          {backAt !== null && <BackAtStart until={backAt} />}
        </div>
      )}
      {menu.menuAt && (
        <ContextMenu at={menu.menuAt} onClose={menu.close} items={[{ label: "Remove", icon: "trash", destructive: true, onSelect: remove }]} />
      )}
    </div>
  );
}
