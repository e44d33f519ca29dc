// A preview of pronunciation feedback over sample data. Only the sound map is live: a tile speaks its example
// word and shows its tip on hover; everything else is inert.
import { useState, type CSSProperties } from "react";
import { Card, PageLayout, SectionHeader, SmallLabel } from "../../kit";
import { Icon } from "../../upgrade";
import { ListenButton, useAudioPlayback } from "../playback";
import { ComingSoonFrame, Inert, PreviewStats } from "./frame";
import { Marked } from "./Marked";
import {
  dictationStatus,
  dueTodayCount,
  grades,
  latestDictations,
  needsWorkCount,
  practiceWords,
  sampleSounds,
  type SampleDictation,
  type SampleSound,
  type Stage,
} from "./samples";

function DictationLine({ dictation }: { dictation: SampleDictation }) {
  const status = dictationStatus(dictation);
  return (
    <div className="q-pron-line">
      <span className="q-pron-time tabular">{dictation.time}</span>
      <span className="q-pron-text">
        <Marked text={dictation.text} strings={dictation.slips ?? []} className="q-pron-mark" />
      </span>
      {status.kind === "checking" ? (
        <span className="q-pron-checking">
          <Icon name="waveform" size={12} className="q-pulse" />
          Checking pronunciation
        </span>
      ) : status.kind === "clear" ? (
        <span className="q-pron-clear" title="Nothing to improve">
          <Icon name="check" size={12} />
        </span>
      ) : (
        <span className="q-pron-slips">
          <Icon name="mouth" size={12} />
          {status.count}
        </span>
      )}
    </div>
  );
}

function SoundTip({ sound, color, title }: { sound: SampleSound; color: string; title: string }) {
  const slips = practiceWords.filter((word) => word.sound === sound.id);
  return (
    <div className="q-sound-tip" role="tooltip">
      <div className="q-sound-tip-id">{sound.id}</div>
      <div className="q-sound-tip-example">{`as in “${sound.example}”`}</div>
      <span className="q-sound-tip-grade" style={{ "--grade": color } as CSSProperties}>
        {title}
      </span>
      <div className="q-sound-tip-text">
        <Icon name="mouth" size={12} />
        {sound.tip}
      </div>
      {slips.length > 0 && (
        <div className="q-sound-tip-slips">
          <SmallLabel text="Your slips" />
          {slips.map((word) => (
            <div key={word.word}>{`${word.word} → “${word.heard}” ×${word.times}`}</div>
          ))}
        </div>
      )}
    </div>
  );
}

function SoundMap() {
  const { playback } = useAudioPlayback();
  const [hovered, setHovered] = useState<string | null>(null);
  return (
    <Card className="q-sound-map" data-sound-map="">
      <SmallLabel text="Sound map" />
      <div className="q-sound-map-line">Every English sound, colored by how reliably you produce it. Hover for tips, click to hear it.</div>
      {grades.map((grade) => (
        <div key={grade.key} className="q-sound-grade">
          <SmallLabel text={grade.title} />
          <div className="q-sound-tiles">
            {sampleSounds
              .filter((sound) => sound.grade === grade.key)
              .map((sound) => (
                <div key={sound.id} className="q-sound-tile-place" onMouseEnter={() => setHovered(sound.id)} onMouseLeave={() => setHovered(null)}>
                  <button
                    type="button"
                    className="q-sound-tile"
                    data-sound={sound.id}
                    style={{ "--grade": grade.color } as CSSProperties}
                    aria-label={`${sound.id} as in ${sound.example}`}
                    onClick={() => void playback.say(sound.example)}
                  >
                    {sound.id}
                  </button>
                  {hovered === sound.id && <SoundTip sound={sound} color={grade.color} title={grade.title} />}
                </div>
              ))}
          </div>
        </div>
      ))}
    </Card>
  );
}

function StageMark({ stage }: { stage: Stage }) {
  if (stage.kind === "new") return <span className="q-stage-new" title="New" />;
  if (stage.kind === "mastered") return <Icon name="check" size={12} className="q-stage-mastered" />;
  const turn = `${stage.progress * 360}deg`;
  return <span className="q-stage-ring" style={{ "--turn": turn } as CSSProperties} data-progress={stage.progress} />;
}

export function PronunciationPreview() {
  return (
    <ComingSoonFrame label="Coming soon: a preview of pronunciation feedback">
      <PageLayout title="Pronunciation">
        <Inert>
          <PreviewStats
            stats={[
              { icon: "waveform", value: "94%", label: "words clear" },
              { icon: "bubble", value: String(needsWorkCount), label: "sounds need work" },
              { icon: "stack", value: String(dueTodayCount), label: "due today" },
            ]}
          />
        </Inert>
        <Inert>
          <Card className="q-pron-latest">
            <SmallLabel text="Latest dictations" />
            {latestDictations.map((dictation) => (
              <DictationLine key={dictation.time} dictation={dictation} />
            ))}
          </Card>
        </Inert>
        <SoundMap />
        <Inert>
          <SectionHeader icon="mouth" color="var(--color-pronunciation)" title="Words to practice" />
          <Card className="q-practice" padding={false}>
            {practiceWords.map((word) => (
              <div key={word.word} className="q-practice-row" data-practice={word.word}>
                <ListenButton text={word.word} />
                <div className="q-practice-main">
                  <div className="q-practice-word">
                    <span>
                      <Marked text={word.word} strings={[word.sound]} className="q-pron-mark" />
                    </span>
                    <span className="q-practice-heard">{`sounded like “${word.heard}”`}</span>
                  </div>
                  <div className="q-practice-tip">{word.tip}</div>
                </div>
                <span className="q-practice-times tabular">{`×${word.times}`}</span>
                <StageMark stage={word.stage} />
              </div>
            ))}
          </Card>
        </Inert>
      </PageLayout>
    </ComingSoonFrame>
  );
}
