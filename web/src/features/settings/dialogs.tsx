// The confirmations of the two destructive actions: deleting the account and clearing the history.
import { useState } from "react";
import { useAccount } from "../../account";
import { useDictation } from "../../dictation";
import { Modal } from "../../kit";
import { SettingsButton } from "./blocks";
import { deleteEnabled } from "./model";

/** Typing the account's e-mail again arms the deletion; a failure says so and lets the user try again. */
export function DeleteAccountDialog({ email, onClose }: { email: string; onClose: () => void }) {
  const { account } = useAccount();
  const [typed, setTyped] = useState("");
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);
  const remove = () => {
    setRunning(true);
    account.delete().then(
      () => {
        setRunning(false);
        onClose();
      },
      () => {
        setRunning(false);
        setFailed(true);
      },
    );
  };
  return (
    <Modal onClose={onClose} label="Delete account">
      <div className="q-dialog">
        <div className="q-dialog-title">Delete account</div>
        <input
          type="text"
          className="q-dialog-field"
          aria-label="Email"
          placeholder={email}
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
          autoFocus
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
        />
        {failed ? (
          <p className="q-dialog-error">Couldn't delete the account. Check your connection and try again.</p>
        ) : (
          <p className="q-dialog-text">
            This deletes your account with all your dictations, recordings, dictionary and vocabulary, and can't be undone.
            Type {email} to confirm.
          </p>
        )}
        <div className="q-dialog-actions">
          <SettingsButton onClick={onClose}>Cancel</SettingsButton>
          <SettingsButton destructive prominent disabled={!deleteEnabled(email, typed, running)} onClick={remove}>
            Delete Account
          </SettingsButton>
        </div>
      </div>
    </Modal>
  );
}

export function ClearHistoryDialog({ onClose }: { onClose: () => void }) {
  const { dictation } = useDictation();
  return (
    <Modal onClose={onClose} label="Clear History">
      <div className="q-dialog">
        <p className="q-dialog-text q-dialog-question">Clear all dictations and their recordings?</p>
        <div className="q-dialog-actions">
          <SettingsButton onClick={onClose}>Cancel</SettingsButton>
          <SettingsButton
            destructive
            prominent
            onClick={() => {
              dictation.send({ clearHistory: {} });
              onClose();
            }}
          >
            Clear History
          </SettingsButton>
        </div>
      </div>
    </Modal>
  );
}
