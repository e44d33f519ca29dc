// The main window's sidebar: the pages in two groups, then the update, settings, help and account rows and the
// version line at its foot.
import { useState, type CSSProperties, type ReactNode } from "react";
import { accountLabel, useAccount } from "../../account";
import { supportAddress } from "../../backend/config";
import type { Library } from "../../backend/records";
import type { Page } from "../../dictation";
import { ContextMenu, classes, useAppVersion } from "../../kit";
import { nativeBridge } from "../../native";
import { Icon, type IconName } from "../../upgrade";
import { Avatar } from "../settings/blocks";
import { sidebarDimmed, sidebarTrailing, type SidebarPage, type Trailing } from "./rules";

interface Row {
  page: SidebarPage;
  label: string;
  icon: IconName;
  color: string;
}

const topRows: Row[] = [
  { page: "home", label: "Home", icon: "home", color: "var(--color-accent)" },
  { page: "insights", label: "Insights", icon: "chart", color: "var(--color-insights)" },
  { page: "snippets", label: "Snippets", icon: "textPlus", color: "var(--color-snippets)" },
  { page: "notetaker", label: "Notetaker", icon: "note", color: "var(--color-muted)" },
];
const learningRows: Row[] = [
  { page: "vocabulary", label: "Vocabulary", icon: "ab", color: "var(--color-vocabulary)" },
  { page: "pronunciation", label: "Pronunciation", icon: "mouth", color: "var(--color-pronunciation)" },
  { page: "dictionary", label: "Dictionary", icon: "bookA", color: "var(--color-purple)" },
];

/** The colour of each page's new dot. */
const dotColor: Partial<Record<SidebarPage, string>> = {
  insights: "var(--color-success)",
  snippets: "var(--color-snippets)",
  vocabulary: "var(--color-vocabulary)",
  dictionary: "var(--color-purple)",
};

export interface SidebarItemProps {
  label: string;
  icon: IconName;
  color: string;
  current?: boolean;
  dimmed?: boolean;
  trailing?: ReactNode;
  title?: string;
  page?: string;
  onClick(event: React.MouseEvent<HTMLButtonElement>): void;
}

export function SidebarItem({ label, icon, color, current = false, dimmed = false, trailing, title, page, onClick }: SidebarItemProps) {
  return (
    <button
      type="button"
      className={classes("q-sidebar-item", current && "q-sidebar-current", dimmed && "q-sidebar-dimmed")}
      aria-current={current ? "page" : undefined}
      data-sidebar-page={page}
      title={title}
      onClick={onClick}
    >
      <Icon name={icon} size={16} style={{ color }} className="q-sidebar-icon" />
      <span className="q-sidebar-label">{label}</span>
      {trailing !== undefined && <span className="q-sidebar-trailing">{trailing}</span>}
    </button>
  );
}

function TrailingMark({ trailing, color }: { trailing: Trailing; color: string | undefined }) {
  if (!trailing) return null;
  if (trailing.kind === "soon") return <span className="q-sidebar-soon">Soon</span>;
  if (trailing.kind === "count") return <span className="q-sidebar-count tabular" data-due={trailing.count}>{trailing.count}</span>;
  return <span className="q-sidebar-dot" data-new-dot="" style={{ background: color } as CSSProperties} />;
}

export interface SidebarProps {
  page: Page;
  onOpen(page: Page): void;
  loaded: boolean;
  library: Library | null;
  visited: readonly string[];
  now: number;
  /** The version of a downloaded update waiting for a restart. */
  updateReady: string | null;
}

type OpenMenu = { kind: "help" | "account"; at: { x: number; y: number } } | null;

export function Sidebar({ page, onOpen, loaded, library, visited, now, updateReady }: SidebarProps) {
  const { account, state: accountState } = useAccount();
  const [menu, setMenu] = useState<OpenMenu>(null);
  const version = useAppVersion();

  const seenInputs = { loaded, library, visited, now };
  const row = (item: Row) => (
    <SidebarItem
      key={item.page}
      page={item.page}
      label={item.label}
      icon={item.icon}
      color={item.color}
      current={page === item.page}
      dimmed={sidebarDimmed(item.page, library)}
      trailing={<TrailingMark trailing={sidebarTrailing(item.page, seenInputs)} color={dotColor[item.page]} />}
      onClick={() => onOpen(item.page)}
    />
  );
  const session = accountState.session;
  const menuAt = (event: React.MouseEvent<HTMLElement>, right: number) => {
    const box = event.currentTarget.getBoundingClientRect();
    return { x: box.left + right, y: box.top - 40 };
  };

  return (
    <nav className="q-sidebar" aria-label="Pages">
      <div className="q-sidebar-group">{topRows.map(row)}</div>
      <div className="q-sidebar-group">
        <div className="q-sidebar-heading">Learning</div>
        {learningRows.map(row)}
      </div>
      <div className="q-sidebar-group q-sidebar-foot">
        {updateReady !== null && (
          <SidebarItem
            label="Restart to Update"
            icon="download"
            color="var(--color-accent)"
            title={`Quillo restarts on version ${updateReady}`}
            onClick={() => void nativeBridge.updateInstall().catch(() => {})}
          />
        )}
        <SidebarItem label="Settings" icon="gear" color="var(--color-muted)" page="settings" current={page === "settings"} onClick={() => onOpen("settings")} />
        <SidebarItem label="Help" icon="help" color="var(--color-muted)" onClick={(event) => setMenu({ kind: "help", at: menuAt(event, event.currentTarget.offsetWidth + 8) })} />
        <button type="button" className="q-sidebar-item q-sidebar-account" onClick={(event) => setMenu({ kind: "account", at: menuAt(event, 0) })}>
          <Avatar size={16} />
          <span className="q-sidebar-label">{accountLabel(session)}</span>
        </button>
        <div className="q-sidebar-version">{version !== null && `Version ${version} (development build)`}</div>
      </div>
      {menu?.kind === "help" && (
        <ContextMenu
          at={menu.at}
          items={[{ label: "Support", onSelect: () => void nativeBridge.openUrl(`mailto:${encodeURIComponent(supportAddress).replace("%40", "@")}`).catch(() => {}) }]}
          onClose={() => setMenu(null)}
        />
      )}
      {menu?.kind === "account" && (
        <ContextMenu at={menu.at} items={[{ label: "Sign Out", onSelect: () => void account.signOut() }]} onClose={() => setMenu(null)} />
      )}
    </nav>
  );
}
