// Toast region around the whole application. Toasts stand in the order they were shown; each one
// with a positive duration goes by itself, and one with an action pauses while the user is on it.

import { useCallback, useEffect, useMemo, useRef, useState, type FocusEvent, type ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { CrossGlyph, ErrorGlyph, InfoGlyph, SuccessGlyph, WarningGlyph } from '../icons';
import { recordErrorToast, ToastContext, type ToastApi, type ToastKind, type ToastOptions } from './toastContext';

const DEFAULT_DURATION_MS = 4200;

interface ToastEntry {
  id: string;
  message: string;
  kind: ToastKind;
  durationMs: number;
  action?: ToastOptions['action'];
  pauseOnHover: boolean;
  dismissible: boolean;
}

interface ToastTimer {
  handle: ReturnType<typeof setTimeout> | undefined;
  remaining: number;
  startedAt: number;
}

let nextId = 0;

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<ToastEntry[]>([]);
  const timers = useRef(new Map<string, ToastTimer>());

  const dismissToast = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer?.handle !== undefined) clearTimeout(timer.handle);
    timers.current.delete(id);
    setToasts((current) => current.filter((toast) => toast.id !== id));
  }, []);

  const startTimer = useCallback(
    (id: string, ms: number) => {
      const timer: ToastTimer = { handle: undefined, remaining: ms, startedAt: Date.now() };
      timer.handle = setTimeout(() => dismissToast(id), ms);
      timers.current.set(id, timer);
    },
    [dismissToast],
  );

  const pause = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (!timer || timer.handle === undefined) return;
    clearTimeout(timer.handle);
    timer.handle = undefined;
    timer.remaining = Math.max(0, timer.remaining - (Date.now() - timer.startedAt));
  }, []);

  const resume = useCallback(
    (id: string) => {
      const timer = timers.current.get(id);
      if (!timer || timer.handle !== undefined) return;
      startTimer(id, timer.remaining);
    },
    [startTimer],
  );

  const showToast = useCallback(
    (message: string, kind: ToastKind = 'info', options: ToastOptions = {}) => {
      nextId += 1;
      const id = `toast-${nextId}`;
      const entry: ToastEntry = {
        id,
        message,
        kind,
        durationMs: options.durationMs ?? DEFAULT_DURATION_MS,
        action: options.action,
        pauseOnHover: options.pauseOnHover ?? options.action !== undefined,
        dismissible: options.dismissible ?? options.action !== undefined,
      };
      setToasts((current) => [...current, entry]);
      if (entry.durationMs > 0) startTimer(id, entry.durationMs);
      if (kind === 'error') recordErrorToast(message, options.telemetry);
      return id;
    },
    [startTimer],
  );

  useEffect(() => {
    const all = timers.current;
    return () => {
      for (const timer of all.values()) if (timer.handle !== undefined) clearTimeout(timer.handle);
      all.clear();
    };
  }, []);

  const api = useMemo<ToastApi>(() => ({ showToast, dismissToast }), [showToast, dismissToast]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      <ToastRegion toasts={toasts} onDismiss={dismissToast} onPause={pause} onResume={resume} />
    </ToastContext.Provider>
  );
}

const ICONS: Record<Exclude<ToastKind, 'loading'>, ReactNode> = {
  info: <InfoGlyph />,
  success: <SuccessGlyph />,
  warning: <WarningGlyph />,
  error: <ErrorGlyph />,
};

interface RegionProps {
  toasts: ToastEntry[];
  onDismiss(id: string): void;
  onPause(id: string): void;
  onResume(id: string): void;
}

function ToastRegion({ toasts, onDismiss, onPause, onResume }: RegionProps) {
  const { t } = useTranslation();
  return (
    <div className="ui-toast-region" aria-live="polite" aria-label={t('common.notifications')}>
      {toasts.map((toast) => {
        const hold = toast.pauseOnHover
          ? {
              onPointerEnter: () => onPause(toast.id),
              onPointerLeave: () => onResume(toast.id),
              onFocus: () => onPause(toast.id),
              onBlur: (event: FocusEvent<HTMLDivElement>) => {
                if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) onResume(toast.id);
              },
            }
          : {};
        return (
          <div
            key={toast.id}
            className={`ui-toast ui-toast--${toast.kind}`}
            role={toast.kind === 'error' ? 'alert' : 'status'}
            aria-atomic="true"
            {...hold}
          >
            {toast.kind === 'loading' ? (
              <span className="ui-toast__icon ui-toast__icon--loading" aria-hidden="true" />
            ) : (
              <span className="ui-toast__icon" aria-hidden="true">
                {ICONS[toast.kind]}
              </span>
            )}
            <span className="ui-toast__message">{toast.message}</span>
            {toast.action && (
              <button
                type="button"
                className="ui-toast__action"
                onClick={async () => {
                  try {
                    await toast.action?.onClick();
                  } catch {
                    /* the toast goes either way; the action reports its own failure */
                  } finally {
                    onDismiss(toast.id);
                  }
                }}
              >
                {toast.action.label}
              </button>
            )}
            {toast.dismissible && (
              <button type="button" className="ui-toast__close" aria-label={t('common.closeDialog')} onClick={() => onDismiss(toast.id)}>
                <CrossGlyph />
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
