// The pages other than Home, loaded apart: the start evaluates only what the first screen needs (Home, or the
// onboarding a new account starts with), and the rest comes in once that screen is painted (or when one is opened
// before then).
import { lazy, type ComponentType } from "react";

interface DeferredScreen<P extends object> {
  /** Renders the screen; suspends only while its code has never been loaded. */
  Screen: ComponentType<P>;
  /** Loads the screen's code, once. */
  preload(): Promise<unknown>;
}

export function deferredScreen<P extends object>(load: () => Promise<ComponentType<P>>): DeferredScreen<P> {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<ComponentType<P>> | undefined;
  const preload = () =>
    (loading ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A preload that failed is tried again when the screen is opened.
        loading = undefined;
        throw error;
      },
    ));
  const Lazy = lazy(() => preload().then((component) => ({ default: component })));
  // Once loaded, the screen renders at once: a lazy component would still suspend for a turn on its first use.
  function Screen(props: P) {
    const Component = (loaded ?? Lazy) as ComponentType<P>;
    return <Component {...props} />;
  }
  return { Screen, preload };
}

const insights = deferredScreen(() => import("../insights").then((m) => m.InsightsPage));
const pronunciation = deferredScreen(() => import("../previews").then((m) => m.PronunciationPreview));
const notetaker = deferredScreen(() => import("../previews").then((m) => m.NotetakerPreview));
const vocabulary = deferredScreen(() => import("../vocabulary").then((m) => m.VocabularyPage));
const dictionary = deferredScreen(() => import("../dictionary").then((m) => m.DictionaryPage));
const snippets = deferredScreen(() => import("../snippets").then((m) => m.SnippetsPage));
const settings = deferredScreen(() => import("../settings/SettingsPage").then((m) => m.SettingsPage));

export const InsightsPage = insights.Screen;
export const PronunciationPreview = pronunciation.Screen;
export const NotetakerPreview = notetaker.Screen;
export const VocabularyPage = vocabulary.Screen;
export const DictionaryPage = dictionary.Screen;
export const SnippetsPage = snippets.Screen;
export const SettingsPage = settings.Screen;

/** Loads every screen's code; a failure is left for the screen's own load to meet again. */
export function preloadScreens(): Promise<unknown> {
  const all = [insights, pronunciation, notetaker, vocabulary, dictionary, snippets, settings];
  return Promise.allSettled(all.map((screen) => screen.preload()));
}
