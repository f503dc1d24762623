// Modal dialog: focus moves in on opening, stays inside while open and returns on closing. A click
// on the backdrop does nothing; dialogs close only by their own buttons or Escape. A body that
// fails to render shows a notice in its place; the title, close button and Escape keep working.

import { useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../i18n';
import { focusableWithin, focusWithoutScroll } from './focus';
import { ErrorBoundary } from './ErrorBoundary';
import { CrossGlyph } from './icons';
import { useFocusReturn } from './useFocusReturn';
import { useModalKeys } from './useModalKeys';

export interface DialogProps {
  open: boolean;
  title?: ReactNode;
  titleAccessory?: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  bare?: boolean;
  onClose?: () => void;
  closeOnEscape?: boolean;
  closeDisabled?: boolean;
  closeIcon?: ReactNode;
  focusPanelFirst?: boolean;
  className?: string;
}

export function Dialog(props: DialogProps) {
  if (!props.open) return null;
  return createPortal(<OpenDialog {...props} />, document.body);
}

function OpenDialog({
  title,
  titleAccessory,
  description,
  children,
  actions,
  bare = false,
  onClose,
  closeOnEscape = true,
  closeDisabled = false,
  closeIcon,
  focusPanelFirst = false,
  className,
}: DialogProps) {
  const { t } = useTranslation();
  const panelRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();

  useFocusReturn(true);
  useModalKeys(panelRef, { active: true, onEscape: closeOnEscape && !closeDisabled ? onClose : undefined });

  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!panel) return;
    focusWithoutScroll(focusPanelFirst ? panel : (focusableWithin(panel)[0] ?? panel));
    // Only on opening: later re-renders must not pull focus back to the first control.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const hasBody = children !== undefined && children !== null && children !== false;
  const panelClass = ['ui-dialog__panel', className].filter(Boolean).join(' ');

  return (
    <div className="ui-dialog" role="presentation">
      <div
        ref={panelRef}
        className={panelClass}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title !== undefined && !bare ? titleId : undefined}
        aria-describedby={description !== undefined && !bare ? descriptionId : undefined}
        tabIndex={-1}
      >
        {bare ? (
          <ErrorBoundary>{children}</ErrorBoundary>
        ) : (
          <>
            <header className="ui-dialog__header">
              <h2 id={titleId} className="ui-dialog__title">
                {title}
                {titleAccessory}
              </h2>
              {description !== undefined && (
                <div id={descriptionId} className="ui-dialog__description">
                  {description}
                </div>
              )}
            </header>
            <button
              type="button"
              className="ui-dialog__close"
              aria-label={t('common.closeDialog')}
              disabled={closeDisabled}
              onClick={() => onClose?.()}
            >
              {closeIcon ?? <CrossGlyph />}
            </button>
            {hasBody && (
              <div className="ui-dialog__body">
                <ErrorBoundary>{children}</ErrorBoundary>
              </div>
            )}
            {actions !== undefined && (
              <div className={hasBody ? 'ui-dialog__actions' : 'ui-dialog__actions ui-dialog__actions--no-body'}>{actions}</div>
            )}
          </>
        )}
      </div>
    </div>
  );
}
