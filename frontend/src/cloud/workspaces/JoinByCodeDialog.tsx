// Joining a team by its six-character invite code, typed or pasted into six cells.

import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { useTranslation } from '../../i18n';
import { Button, Dialog } from '../../ui';
import { joinByInviteCode } from '../client/endpoints';
import type { CloudWorkspace } from '../client/records';
import { INVITE_LENGTH, normalizeInviteText } from './inviteCode';

export interface JoinByCodeDialogProps {
  open: boolean;
  onClose(): void;
  onJoined(workspace: CloudWorkspace): void | Promise<void>;
}

const EMPTY = Array.from({ length: INVITE_LENGTH }, () => '');

export function JoinByCodeDialog({ open, onClose, onJoined }: JoinByCodeDialogProps) {
  const { t } = useTranslation();
  const [cells, setCells] = useState<string[]>(EMPTY);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const refs = useRef<(HTMLInputElement | null)[]>([]);

  useEffect(() => {
    if (open) refs.current[0]?.focus();
  }, [open]);

  const focusCell = (index: number) => refs.current[Math.max(0, Math.min(INVITE_LENGTH - 1, index))]?.focus();

  function close() {
    if (busy) return;
    setCells(EMPTY);
    setError(null);
    onClose();
  }

  function writeFrom(start: number, text: string) {
    const chars = normalizeInviteText(text).slice(0, INVITE_LENGTH - start);
    setCells((current) => {
      const next = [...current];
      if (chars.length === 0) next[start] = '';
      [...chars].forEach((char, offset) => (next[start + offset] = char));
      return next;
    });
    if (chars.length > 0) focusCell(start + chars.length);
  }

  function onPaste(index: number, event: ClipboardEvent<HTMLInputElement>) {
    event.preventDefault();
    const chars = normalizeInviteText(event.clipboardData.getData('text'));
    writeFrom(chars.length === INVITE_LENGTH ? 0 : index, chars);
  }

  function onKeyDown(index: number, event: KeyboardEvent<HTMLInputElement>) {
    const clear = (at: number) => setCells((current) => current.map((cell, i) => (i === at ? '' : cell)));
    switch (event.key) {
      case 'Enter':
        event.preventDefault();
        void submit();
        break;
      case 'ArrowLeft':
        event.preventDefault();
        focusCell(index - 1);
        break;
      case 'ArrowRight':
        event.preventDefault();
        focusCell(index + 1);
        break;
      case 'Home':
        event.preventDefault();
        focusCell(0);
        break;
      case 'End':
        event.preventDefault();
        focusCell(INVITE_LENGTH - 1);
        break;
      case 'Backspace':
        event.preventDefault();
        if (cells[index] !== '') clear(index);
        else if (index > 0) {
          clear(index - 1);
          focusCell(index - 1);
        }
        break;
      case 'Delete':
        event.preventDefault();
        clear(index);
        break;
      default:
        break;
    }
  }

  async function submit() {
    if (busy) return;
    const code = cells.join('');
    if (code.length < INVITE_LENGTH) {
      setError(t('teamSkills.joinByCodeInvalidFormat'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const answer = await joinByInviteCode(code);
      await onJoined(answer.workspace);
      setCells(EMPTY);
      setBusy(false);
      onClose();
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : '';
      setError(message || t('teamSkills.joinByCodeFailed'));
      setBusy(false);
    }
  }

  const complete = cells.every((cell) => cell !== '');
  const label = t('teamSkills.joinByCodeLabel');
  return (
    <Dialog
      open={open}
      title={t('teamSkills.joinByCodeTitle')}
      description={t('teamSkills.joinByCodeDescription')}
      onClose={close}
      closeDisabled={busy}
      className="join-by-code-dialog"
      actions={
        <>
          <Button variant="secondary" onClick={close} disabled={busy}>
            {t('teamSkills.cancel')}
          </Button>
          <Button variant="primary" onClick={() => void submit()} busy={busy} disabled={!complete}>
            {t('teamSkills.joinByCodeConfirm')}
          </Button>
        </>
      }
    >
      <div className="join-by-code" role="group" aria-label={label}>
        {cells.map((cell, index) => (
          <span key={index} className="join-by-code__slot">
            {index === INVITE_LENGTH / 2 && (
              <span className="join-by-code__separator" aria-hidden="true">
                -
              </span>
            )}
            <input
              ref={(element) => {
                refs.current[index] = element;
              }}
              className="join-by-code__cell ui-input"
              aria-label={`${label} ${index + 1}`}
              value={cell}
              disabled={busy}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => writeFrom(index, e.target.value.slice(cell === '' ? 0 : 1) || e.target.value)}
              onPaste={(e) => onPaste(index, e)}
              onKeyDown={(e) => onKeyDown(index, e)}
            />
          </span>
        ))}
      </div>
      {error !== null && (
        <p className="join-by-code__error" role="alert">
          {error}
        </p>
      )}
    </Dialog>
  );
}
