import { Card, PageLayout, SectionHeader, SmallLabel } from "../../kit";
import { Icon } from "../../upgrade";
import { ComingSoonFrame, Inert, PreviewStats } from "./frame";
import { sampleNotes } from "./samples";

export function NotetakerPreview() {
  return (
    <ComingSoonFrame label="Coming soon: a preview of meeting notes">
      <Inert>
        <PageLayout title="Notetaker">
          <PreviewStats
            stats={[
              { icon: "mic", value: "3", label: "meetings this week" },
              { icon: "clock", value: "2h 10m", label: "listened" },
              { icon: "listChecks", value: "7", label: "action items" },
            ]}
          />
          <SectionHeader icon="note" title="Recent notes" />
          {sampleNotes.map((note) => (
            <Card key={note.title} className="q-note">
              <div className="q-note-head">
                <span className="q-note-title">{note.title}</span>
                <span className="q-note-when tabular">{`${note.time} · ${note.duration}`}</span>
              </div>
              <div className="q-note-summary">{note.summary}</div>
              <SmallLabel text="Action items" />
              {note.actions.map((action) => (
                <div key={action} className="q-note-action">
                  <Icon name="circle" size={8} className="q-note-action-icon" />
                  {action}
                </div>
              ))}
            </Card>
          ))}
        </PageLayout>
      </Inert>
    </ComingSoonFrame>
  );
}
