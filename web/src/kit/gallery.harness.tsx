// The gallery: every component of the kit in its states, every icon at 16 px, and the overlay surface in
// both colour schemes. Its picture guards the theme and the kit against unnoticed changes.
import { useState, type CSSProperties, type ReactNode } from "react";
import type { HarnessViews } from "../testing/harness/views";
import { overlayPrimaryButton, overlaySurface, overlayText } from "../theme/styles";
import { Icon, iconNames, Spinner } from "../upgrade";
import {
  Card,
  ContextMenu,
  EmptyState,
  FieldRow,
  FormDialog,
  Keycap,
  Mascot,
  PillButton,
  PrimaryButton,
  SearchField,
  SectionHeader,
  SegmentedControl,
  Select,
  SettingRow,
  SmallLabel,
  Switch,
} from ".";

function Section({ title, children, style }: { title: string; children?: ReactNode; style?: CSSProperties }) {
  return (
    <section style={{ display: "flex", flexDirection: "column", gap: 8, ...style }}>
      <SmallLabel text={title} />
      {children}
    </section>
  );
}

const row: CSSProperties = { display: "flex", alignItems: "center", gap: 8, flexWrap: "wrap" };

/** Holds fixed-position layers (dialogs, menus) inside its own box. */
function LayerBox({ width, height, children }: { width: number; height: number; children?: ReactNode }) {
  return (
    <div style={{ position: "relative", width, height, transform: "translateZ(0)", overflow: "hidden", borderRadius: 12, background: "var(--color-sidebar)" }}>
      {children}
    </div>
  );
}

function OverlaySample({ dark }: { dark: boolean }) {
  return (
    <div
      className={dark ? "overlay-dark" : undefined}
      style={{
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        width: 268,
        height: 84,
        borderRadius: 12,
        background: dark ? "linear-gradient(135deg, #1f2937, #4c1d95)" : "linear-gradient(135deg, #dbeafe, #fde68a)",
      }}
    >
      <div style={{ ...overlaySurface, display: "flex", alignItems: "center", gap: 8, padding: "6px 8px 6px 12px", borderRadius: 999 }}>
        <Icon name="mic" size={14} />
        <span>Heard</span>
        <span style={overlayText.muted}>muted</span>
        <span style={overlayText.link}>link</span>
        <span style={overlayText.green}>green</span>
        <button type="button" style={{ ...overlayPrimaryButton, borderRadius: 999, padding: "2px 8px" }}>
          Done
        </button>
      </div>
    </div>
  );
}

function Gallery() {
  const [segment, setSegment] = useState("all");
  const [on, setOn] = useState(true);
  const [language, setLanguage] = useState("de");
  const column: CSSProperties = { display: "flex", flexDirection: "column", gap: 16 };
  return (
    <div style={{ display: "grid", gridTemplateColumns: "400px 360px 440px", gap: 24, padding: 20, alignItems: "start" }}>
      <div style={column}>
        <Section title="Icons">
          <div style={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: "6px 8px" }}>
            {iconNames.map((name) => (
              <span key={name} style={{ display: "flex", alignItems: "center", gap: 6, fontSize: "var(--text-caption)", color: "var(--color-muted)" }}>
                <Icon name={name} style={{ color: "var(--color-ink)" }} />
                {name}
              </span>
            ))}
          </div>
        </Section>
        <Section title="Overlay surface, light and dark">
          <div style={row}>
            <OverlaySample dark={false} />
            <OverlaySample dark />
          </div>
        </Section>
        <Section title="Mascot and spinners">
          <div style={row}>
            <Mascot size={56} />
            <Spinner />
            <Spinner size={24} />
          </div>
        </Section>
      </div>
      <div style={column}>
        <Section title="Buttons">
          <div style={row}>
            <PillButton icon="plus">Accent</PillButton>
            <PillButton tone="misheard" icon="check">Misheard</PillButton>
            <PillButton tone="snippets">Snippets</PillButton>
            <PillButton tone="neutral" icon="copy">Neutral</PillButton>
            <PillButton disabled>Disabled</PillButton>
          </div>
          <div style={row}>
            <PrimaryButton>Continue</PrimaryButton>
            <PrimaryButton disabled>Continue</PrimaryButton>
            <Keycap name="Right Ctrl" />
            <Keycap name="F9" />
          </div>
        </Section>
        <Section title="Controls">
          <div style={row}>
            <Switch label="On" on={on} onChange={setOn} />
            <Switch label="Off" on={false} />
            <Switch label="Disabled" on disabled />
            <Select label="Language" value={language} onChange={setLanguage} options={[{ value: "de", label: "🇩🇪  German" }, { value: "fr", label: "🇫🇷  French" }]} />
          </div>
          <SegmentedControl
            label="Filter"
            value={segment}
            onChange={setSegment}
            options={[
              { value: "all", label: "All", count: 1204 },
              { value: "due", label: "Due", count: 3 },
              { value: "learned", label: "Learned" },
            ]}
          />
          <div style={row}>
            <SearchField value="" prompt="Search words" />
            <SearchField value="splendid" prompt="Search words" />
          </div>
        </Section>
        <Section title="Card, rows and headers">
          <SectionHeader icon="flame" color="var(--color-orange)" title="Streak" detail="6 days">
            best 11
          </SectionHeader>
          <Card>
            <SettingRow title="Sounds" detail="Play a sound when dictation starts and stops" number={1}>
              <Switch label="Sounds" on />
            </SettingRow>
            <SettingRow title="Sound style" secondary>
              <Select label="Sound style" value="punt" options={[{ value: "punt", label: "Punt" }]} />
            </SettingRow>
            <SettingRow title="Debug mode" detail="Show what the recogniser hears" dev>
              <Switch label="Debug mode" on={false} />
            </SettingRow>
            <SettingRow title="Unavailable" number={2} disabled />
          </Card>
        </Section>
      </div>
      <div style={column}>
        <Section title="Empty states">
          <Card padding={false}>
            <EmptyState icon="book" title="No words yet" detail="Words you save while you dictate show up here." />
          </Card>
          <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 }}>
            <Card padding={false}>
              <EmptyState search="" />
            </Card>
            <Card padding={false}>
              <EmptyState search="zebra" />
            </Card>
          </div>
        </Section>
        <Section title="Form dialog">
          <LayerBox width={440} height={330}>
            <FormDialog header="New snippet" footer="Say the trigger and Quillo pastes the text." action="Add" busy={<Spinner />}>
              <FieldRow label="When you say" value="my address" />
              <FieldRow label="Quillo pastes" value={"12 Harbour Lane\nPorthaven"} multiline />
              <FieldRow label="Note" value="" placeholder="Optional" />
            </FormDialog>
          </LayerBox>
        </Section>
        <Section title="Context menu">
          <LayerBox width={440} height={140}>
            <ContextMenu
              at={{ x: 24, y: 12 }}
              items={[
                { label: "Copy", icon: "copy" },
                { label: "Play Recording", icon: "play" },
                { label: "Copy ID", icon: "hash" },
                { label: "Delete", icon: "trash", destructive: true },
              ]}
            />
          </LayerBox>
        </Section>
      </div>
    </div>
  );
}

export default {
  gallery: { render: () => <Gallery />, width: 1300, height: 940 },
} satisfies HarnessViews;
