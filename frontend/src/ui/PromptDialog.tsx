// A question with cancel and confirm, optionally a checkbox and a dangerous third action. While
// either action is busy the dialog cannot be dismissed, so a running operation is not orphaned.

import type { ReactNode } from 'react';
import { Button, type ButtonVariant } from './Button';
import { Dialog } from './Dialog';

export interface PromptDialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  cancelLabel: string;
  confirmLabel: string;
  confirmVariant?: ButtonVariant;
  children?: ReactNode;
  option?: { label: ReactNode; checked: boolean; onChange: (checked: boolean) => void };
  dangerAction?: { label: ReactNode; onClick: () => void; busy?: boolean };
  busy?: boolean;
  confirmDisabled?: boolean;
  onClose: () => void;
  onConfirm: () => void;
  className?: string;
}

export function PromptDialog({
  open,
  title,
  description,
  cancelLabel,
  confirmLabel,
  confirmVariant = 'primary',
  children,
  option,
  dangerAction,
  busy = false,
  confirmDisabled = false,
  onClose,
  onConfirm,
  className,
}: PromptDialogProps) {
  const dangerBusy = dangerAction?.busy ?? false;
  const locked = busy || dangerBusy;
  const close = () => {
    if (!locked) onClose();
  };

  return (
    <Dialog
      open={open}
      title={title}
      description={description}
      onClose={close}
      closeDisabled={locked}
      className={['ui-prompt-dialog', className].filter(Boolean).join(' ')}
      actions={
        <>
          {option ? (
            <label className="ui-prompt-dialog__option">
              <input type="checkbox" checked={option.checked} disabled={busy} onChange={(event) => option.onChange(event.target.checked)} />
              <span>{option.label}</span>
            </label>
          ) : (
            <span aria-hidden="true" />
          )}
          <div className="ui-prompt-dialog__buttons">
            <Button className="ui-prompt-dialog__button" variant="secondary" disabled={busy} onClick={close}>
              {cancelLabel}
            </Button>
            {dangerAction && (
              <Button className="ui-prompt-dialog__button" variant="danger" busy={dangerBusy} disabled={busy} onClick={dangerAction.onClick}>
                {dangerAction.label}
              </Button>
            )}
            <Button
              className="ui-prompt-dialog__button"
              variant={confirmVariant}
              busy={busy && !dangerBusy}
              disabled={confirmDisabled || dangerBusy}
              onClick={onConfirm}
            >
              {confirmLabel}
            </Button>
          </div>
        </>
      }
    >
      {children}
    </Dialog>
  );
}
