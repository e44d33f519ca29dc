import { useEffect } from "react";
import { IconButton } from "../../kit";
import { Icon, Spinner } from "../../upgrade";
import { useAudioPlayback } from "./context";

export interface ListenButtonProps {
  text: string;
  /** Fetch the speech as soon as the button shows. */
  prefetch?: boolean;
}

/** Speaks the text; a spinner while its speech is on the way. The press does not reach the row under it. */
export function ListenButton({ text, prefetch = false }: ListenButtonProps) {
  const { playback, state } = useAudioPlayback();
  useEffect(() => {
    if (prefetch) playback.prefetch(text);
  }, [playback, prefetch, text]);
  return (
    <IconButton label="Listen" className="q-listen" onClick={() => void playback.say(text)}>
      {state.loading === text ? <Spinner size={12} /> : <Icon name="speaker" size={14} />}
    </IconButton>
  );
}
