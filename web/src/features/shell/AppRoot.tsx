// The main window's application: the update screen, onboarding (with the settings over it when asked), or the
// sidebar beside one page. It keeps the page, the window's minimum size, the window-wide keys and the tray icon
// and menu in step; the dictation controller above it runs whatever shows.
import { memo, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useAccount } from "../../account";
import { useDictation, type DictationController, type DictationState, type Page } from "../../dictation";
import { afterNextPaint, dragRegion, useAccountUiPref, useNow, useUiPref } from "../../kit";
import { announceMainScreen } from "../../shell/startOrder";
import { currentLabel } from "../../shell/core";
import { ShellWindow } from "../../shell/window";
import { Icon, Spinner } from "../../upgrade";
import { HomePage } from "../home";
import { OnboardingFlow, useOnboardingGate } from "../onboarding";
import { useSettings } from "../../settings";
import { undoStack } from "../suggestions";
import { UpdateRequiredScreen, useUpdateState } from "../update";
import { initialPage, minWindowSize, shortcutAction, windowView, type WindowView } from "./rules";
import "./shell.css";
import {
  DictionaryPage,
  InsightsPage,
  NotetakerPreview,
  preloadScreens,
  PronunciationPreview,
  SettingsPage,
  SnippetsPage,
  VocabularyPage,
} from "./screens";
import { Sidebar } from "./Sidebar";
import { useTrayMenu } from "./useTrayMenu";

/** What the end-to-end suite reads as the window's screen. */
function screenName(view: WindowView, page: Page): string {
  if (view === "none") return "";
  if (view === "settingsOverOnboarding") return "settings";
  if (view === "main") return page === "settings" ? "settings" : "main";
  return view;
}

function DragStrip() {
  return (
    <div
      className="q-drag-strip"
      {...dragRegion}
      onDoubleClick={(event) => {
        if ((event.target as Element).closest("button, a, input, select, textarea")) return;
        void new ShellWindow(currentLabel()).toggleMaximize().catch(() => {});
      }}
    />
  );
}

export function AppRoot() {
  const { dictation, state } = useDictation();
  const settings = useSettings();
  const { state: accountState } = useAccount();
  const gate = useOnboardingGate();
  const [page, setPageState] = useState<Page>(() => initialPage(window.location.search));
  const [settingsOverOnboarding, setSettingsOverOnboarding] = useState(false);
  const [sidebarHidden, setSidebarHidden] = useUiPref("sidebarHidden", false);
  const [visited, setVisited] = useAccountUiPref<string[]>("visitedPages", []);
  const update = useUpdateState();
  const onboardingShowing = useRef(false);
  onboardingShowing.current = gate.showing;

  const view = windowView({
    outdated: state.outdated,
    accountLoaded: accountState.loaded,
    permissionsLoaded: gate.ready,
    onboardingShowing: gate.showing,
    settingsOverOnboarding,
  });

  // Once the first screen is on the glass, the see-through windows load theirs (they share this page's thread). A
  // window started hidden paints nothing: its screen is as far as it goes once drawn.
  const screenShown = view !== "none";
  useEffect(() => {
    if (!screenShown) return;
    // The other screens' code loads once this one is on screen.
    const shown = () => {
      announceMainScreen();
      void preloadScreens();
    };
    if (document.visibilityState !== "hidden") return afterNextPaint(shown);
    shown();
  }, [screenShown]);

  const openPage = useCallback((next: Page) => setPageState(next), []);
  const openSettings = useCallback(() => {
    if (onboardingShowing.current) setSettingsOverOnboarding(true);
    else setPageState("settings");
  }, []);
  const toggleSidebar = useCallback(() => setSidebarHidden((hidden) => !hidden), [setSidebarHidden]);

  // Onboarding always ends on Home (whatever was asked meanwhile), and settings shown over it close with it.
  useEffect(() => {
    if (gate.showing && page !== "home") setPageState("home");
  }, [gate.showing, page]);
  useEffect(() => {
    if (!gate.showing) setSettingsOverOnboarding(false);
  }, [gate.showing]);

  // The window never gets smaller than its layout needs.
  useEffect(() => {
    const { width, height } = minWindowSize(gate.showing, sidebarHidden);
    void new ShellWindow(currentLabel()).setMinSize(width, height).catch(() => {});
  }, [gate.showing, sidebarHidden]);

  // Requests from the overlay and the tray, each once (compared by when it was made).
  const pageRequestAt = useRef(state.pageRequest?.at ?? null);
  useEffect(() => {
    const request = state.pageRequest;
    if (!request || request.at === pageRequestAt.current) return;
    pageRequestAt.current = request.at;
    if (request.page === "settings") localStorage.setItem("ui.settingsTab", JSON.stringify("general"));
    setPageState(request.page);
  }, [state.pageRequest]);
  const wordRequestAt = useRef(state.wordRequest?.at ?? null);
  useEffect(() => {
    const request = state.wordRequest;
    if (!request || request.at === wordRequestAt.current) return;
    wordRequestAt.current = request.at;
    setPageState("vocabulary");
  }, [state.wordRequest]);

  useEffect(() => {
    if (view === "main" && !visited.includes(page)) setVisited((old) => (old.includes(page) ? old : [...old, page]));
  }, [view, page, visited, setVisited]);

  useEffect(() => {
    const onFocus = () => dictation.wake();
    const onKeyDown = (event: KeyboardEvent) => {
      const action = shortcutAction(event);
      if (action === "undo") {
        const command = undoStack.pop();
        if (!command) return;
        event.preventDefault();
        dictation.send(command);
      } else if (action === "settings") {
        event.preventDefault();
        openSettings();
      } else if (action === "sidebar") {
        event.preventDefault();
        toggleSidebar();
      }
    };
    window.addEventListener("focus", onFocus);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, [dictation, openSettings, toggleSidebar]);

  useTrayMenu(dictation, state, openSettings);

  let body: ReactNode = null;
  if (view === "update") body = <UpdateRequiredScreen />;
  else if (view === "settingsOverOnboarding") {
    body = (
      <div className="q-over-onboarding">
        <DragStrip />
        <button type="button" className="q-close-over" aria-label="Close" title="Close" onClick={() => setSettingsOverOnboarding(false)}>
          <Icon name="x" size={14} />
        </button>
        <SettingsPage />
      </div>
    );
  } else if (view === "onboarding") {
    body = (
      <div className="q-onboarding-page">
        <OnboardingFlow onDone={gate.finish} />
      </div>
    );
  } else if (view === "main") {
    body = (
      <MainLayout dictation={dictation} state={state} page={page} sidebarHidden={sidebarHidden} visited={visited} updateReady={update.ready} onOpen={openPage} onToggleSidebar={toggleSidebar} />
    );
  }

  return (
    <div className="q-app-root" data-screen={screenName(view, page)}>
      {/* The dictation's state for the end-to-end suite; never shown. */}
      <p
        hidden
        data-page={page}
        data-enabled={settings.enabled}
        data-dictation-phase={state.phase.type}
        data-online={state.online}
        data-outdated={state.outdated}
        data-update={update.ready ?? undefined}
      >
        {dictation.statusText}
      </p>
      <Suspense fallback={null}>{body}</Suspense>
    </div>
  );
}

interface MainLayoutProps {
  dictation: DictationController;
  state: DictationState;
  page: Page;
  sidebarHidden: boolean;
  visited: readonly string[];
  updateReady: string | null;
  onOpen(page: Page): void;
  onToggleSidebar(): void;
}

const MainLayout = memo(function MainLayout({ dictation, state, page, sidebarHidden, visited, updateReady, onOpen, onToggleSidebar }: MainLayoutProps) {
  const { library } = state;
  // New dots and due counts follow the clock.
  const now = useNow(60_000);
  let content: ReactNode;
  if (page === "settings") content = <SettingsPage />;
  else if (!state.loaded || !library) content = <div className="q-page-spinner"><Spinner /></div>;
  else if (page === "home") content = <HomePage dictation={dictation} state={state} library={library} onOpen={onOpen} />;
  else if (page === "insights") content = <InsightsPage dictation={dictation} state={state} />;
  else if (page === "pronunciation") content = <PronunciationPreview />;
  else if (page === "notetaker") content = <NotetakerPreview />;
  else if (page === "vocabulary") content = <VocabularyPage dictation={dictation} state={state} library={library} />;
  else if (page === "dictionary") content = <DictionaryPage dictation={dictation} library={library} />;
  else content = <SnippetsPage dictation={dictation} state={state} library={library} />;
  const toggleLabel = sidebarHidden ? "Show Sidebar" : "Hide Sidebar";
  return (
    <div className="q-main-layout">
      <DragStrip />
      <button
        type="button"
        className="q-sidebar-toggle"
        style={{ left: sidebarHidden ? 78 : 170 }}
        title={toggleLabel}
        aria-label={toggleLabel}
        onClick={onToggleSidebar}
      >
        <Icon name="sidebar" size={16} style={{ transform: "scaleX(-1)" }} />
      </button>
      {!sidebarHidden && <Sidebar page={page} onOpen={onOpen} loaded={state.loaded} library={library} visited={visited} now={now} updateReady={updateReady} />}
      <main className="q-page-area" data-library-page={page}>
        <Suspense fallback={null}>{content}</Suspense>
      </main>
    </div>
  );
});
