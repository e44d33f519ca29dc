import { useEffect, useRef, useState } from "react";
import type { DictationController, DictationState } from "../../dictation";
import { FieldRow, FormDialog } from "../../kit";
import { languageName, Spinner } from "../../upgrade";

/** How long an answer is awaited before the dialog gives up. */
export const answerTimeout = 30_000;

export interface LearnWordDialogProps {
  dictation: DictationController;
  state: DictationState;
  /** The user's native language, when it is set. */
  native?: string;
  onClose: () => void;
}

/** Asks the backend to add a typed word to the vocabulary; closes once it opens the word, shows a refusal. */
export function LearnWordDialog({ dictation, state, native, onClose }: LearnWordDialogProps) {
  const [text, setText] = useState("");
  const [kept, setKept] = useState<string | null>(null);
  const [timedOut, setTimedOut] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const typed = state.typedWord;
  const waiting = typed !== null && typed.reason === null && !timedOut;

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  // The answer ends the wait; the time-out ends with the dialog.
  useEffect(() => {
    if (!waiting) stopTimer();
  }, [waiting]);
  useEffect(() => stopTimer, []);

  const close = () => {
    dictation.forgetTypedWord();
    onClose();
  };
  // Added: the page opens the word, and the dialog has done its work.
  const request = state.wordRequest;
  useEffect(() => {
    if (kept !== null && request?.id === kept) close();
  }, [request, kept]);

  const submit = () => {
    setTimedOut(false);
    setKept(dictation.addWord(text.trim()));
    stopTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      setTimedOut(true);
    }, answerTimeout);
  };

  const refusal = typed !== null && typed.reason !== null ? typed.reason : null;
  const error = timedOut ? "Couldn't reach Quillo. Try again." : refusal;
  const footer =
    error !== null ? (
      <span className="q-form-error">{error}</span>
    ) : native && native !== "en" ? (
      `Quillo adds it to your vocabulary with what it means and an example. You can type it in ${languageName(native)} too.`
    ) : (
      "Quillo adds it to your vocabulary with what it means and an example."
    );

  return (
    <FormDialog
      header="Learn a word"
      footer={footer}
      action="Add"
      staysOpen
      disabled={text.trim() === "" || waiting}
      busy={
        waiting ? (
          <span className="q-form-waiting">
            <Spinner size={12} />
            Checking…
          </span>
        ) : undefined
      }
      onSubmit={submit}
      onClose={close}
    >
      <FieldRow
        label="Word or phrase"
        value={text}
        placeholder="e.g. sluggish"
        autoFocus
        disabled={waiting}
        onChange={(value) => {
          setText(value);
          // A new word: the last refusal no longer applies.
          if (typed !== null && !waiting) dictation.forgetTypedWord();
        }}
      />
    </FormDialog>
  );
}
