// The "Features" and "Experimental" tabs: the account-wide switches, sent back whole through the controller.
import { useDictation } from "../../dictation";
import { Select, SettingRow, type SettingRowProps } from "../../kit";
import { developerMode, formatModels, settingsStore, useSettings } from "../../settings";
import {
  flagEmoji,
  formatNumber,
  languageName,
  learnsEnglish,
  nativeIsEnglish,
  nativeLanguageOf,
  Spinner,
  suggestionsOn,
  translationOn,
  vocabularyGameOn,
} from "../../upgrade";
import { LearningLanguageRow, NativeLanguageRow } from "../onboarding";
import { LibrarySwitchRow, SettingsButton, SettingsSection, TagRow } from "./blocks";
import { useLibrary } from "./library";
import { formatModelOf, type SwitchSetting } from "./model";

/** The models the backend runs, named for developers; there is nothing to choose yet. */
const speechModel = "Quillo Speech 2";
const suggestionModel = "Quillo Suggest 1";

function FixedModelRow({ name, secondary = false }: { name: string; secondary?: boolean }) {
  return (
    <SettingRow title="Model" dev secondary={secondary}>
      <Select label="Model" value="model" options={[{ value: "model", label: name }]} />
    </SettingRow>
  );
}

export function FeaturesTab() {
  const { dictation } = useDictation();
  const library = useLibrary();
  const { formatModel } = useSettings();
  return (
    <>
      <SettingsSection title="Speech recognition" icon="ear">
        <NativeLanguageRow dictation={dictation} library={library} />
        <LearningLanguageRow dictation={dictation} library={library} />
        {developerMode && <FixedModelRow name={speechModel} />}
        <LibrarySwitchRow title="Advanced context" detail="Spells names the way the chat you dictate into writes them." setting="chatNames" />
      </SettingsSection>
      <SettingsSection title="Formatting" icon="textAlignLeft">
        <LibrarySwitchRow title="Text formatting" detail="Cleans up retractions, repeats and spoken symbols." setting="format" />
        {developerMode && library.settings.format && (
          <SettingRow title="Model" dev secondary>
            <Select
              label="Formatting model"
              value={formatModel}
              options={formatModels.map((value) => ({ value, label: value === "q7" ? "Larkspan + Q7 for English" : "Larkspan" }))}
              onChange={(value) => settingsStore.set({ formatModel: formatModelOf(value) })}
            />
          </SettingRow>
        )}
      </SettingsSection>
      <SettingsSection title="Events" icon="party">
        <LibrarySwitchRow title="Funny events" detail="Plays a little animation when you say a meme like “6 7”." setting="funnyEvents" />
      </SettingsSection>
    </>
  );
}

const english = `${flagEmoji("en")} English`;

/** A switch where the feature applies to this user; else, with `tag`, a word on whom it is for. */
function SwitchOrTagRow({ tag, setting, ...row }: { title: string; tag: string | null; setting: SwitchSetting } & Omit<SettingRowProps, "title" | "children">) {
  return tag === null ? <LibrarySwitchRow {...row} setting={setting} /> : <TagRow {...row} tag={tag} />;
}

export function ExperimentalTab() {
  const { dictation } = useDictation();
  const library = useLibrary();
  const { settings, rules } = library;
  const native = nativeLanguageOf(library);
  const nativeText = native ? `${flagEmoji(native)} ${languageName(native)}` : "native";
  const englishNative = nativeIsEnglish(settings);
  return (
    <>
      <SettingsSection>
        <LibrarySwitchRow number={1} title="Next-word suggestions" detail="Offers the word you're searching for." setting="suggestions" />
        {settings.suggestions && (
          <>
            {developerMode && <FixedModelRow name={suggestionModel} secondary />}
            <LibrarySwitchRow secondary title="Advanced context" detail="Reads the chat you reply to, for words that fit it." setting="chatSuggestions" />
          </>
        )}
      </SettingsSection>
      <SettingsSection>
        <SwitchOrTagRow
          number={2}
          title={`On-the-spot translation (${english})`}
          detail={`Translates ${nativeText} words you slip in, not whole sentences.`}
          setting="translation"
          tag={learnsEnglish(settings) && !englishNative ? null : englishNative ? "Learners only" : "English only"}
        />
        {translationOn(settings) && developerMode && (
          <LibrarySwitchRow secondary dev title="Advanced fallback" detail="Catches more words, slower and costlier." setting="advancedFallback" />
        )}
      </SettingsSection>
      <SettingsSection>
        <SwitchOrTagRow
          number={3}
          title={`Vocabulary game (${english})`}
          detail="Counts your vocabulary and offers stronger words."
          setting="vocabularyGame"
          tag={suggestionsOn(settings) ? null : "English only"}
        />
        {vocabularyGameOn(settings) && (
          <>
            {(native || englishNative) && (
              <SwitchOrTagRow
                secondary
                title="Translate words to practice"
                detail={`Shows each due word in ${native ? nativeText : "your language"} under it as a recording starts.`}
                setting="dueTranslations"
                tag={native ? null : "Learners only"}
              />
            )}
            {developerMode && (
              <>
                <LibrarySwitchRow
                  secondary
                  dev
                  title="Smart matching"
                  detail="Counts a word and offers a stronger one only where it fits."
                  setting="smartMatching"
                />
                <SettingRow secondary dev title="New suggestions" detail={`Every ${formatNumber(rules.analysisWords)} words.`}>
                  {library.analyzing ? (
                    <Spinner />
                  ) : (
                    <SettingsButton disabled={library.stats.totalWords === 0} onClick={() => dictation.send({ analyze: {} })}>
                      Analyze Now
                    </SettingsButton>
                  )}
                </SettingRow>
              </>
            )}
          </>
        )}
      </SettingsSection>
      <SettingsSection>
        <LibrarySwitchRow
          number={4}
          title="Pace coach"
          detail={`Asks you to slow down above ${formatNumber(rules.speedLimit)} words per minute.`}
          setting="speedLimit"
        />
      </SettingsSection>
      <SettingsSection>
        <LibrarySwitchRow number={5} title="Send it" detail="Presses Return when you end with “send it”." setting="sendIt" />
      </SettingsSection>
      <SettingsSection>
        <LibrarySwitchRow
          number={6}
          title="Learn from your edits"
          detail="Adds words you fix right after dictating to your dictionary."
          setting="learnEdits"
        />
      </SettingsSection>
      <SettingsSection>
        <TagRow number={7} title="Pronunciation" detail="Feedback on the sounds you say unclearly." tag="Soon" />
      </SettingsSection>
      <SettingsSection>
        <TagRow number={8} title="Notetaker" detail="Notes and action items from your meetings." tag="Soon" />
      </SettingsSection>
    </>
  );
}
