import { createContext, useContext } from 'react';

export type ToastKind = 'info' | 'success' | 'warning' | 'error' | 'loading';

export interface ToastOptions {
  durationMs?: number;
  action?: { label: string; onClick: () => void | Promise<void> };
  pauseOnHover?: boolean;
  dismissible?: boolean;
  telemetry?: Record<string, unknown>;
}

export interface ToastApi {
  showToast(message: string, kind?: ToastKind, options?: ToastOptions): string;
  dismissToast(id: string): void;
}

export const ToastContext = createContext<ToastApi | null>(null);

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToast must be used inside ToastProvider');
  return api;
}

// Error toasts are recorded as telemetry; the recorder is installed by the telemetry feature so
// that the kit does not depend on it.
export type ToastTelemetryRecorder = (event: { message: string; fields: Record<string, unknown> }) => void;

let recorder: ToastTelemetryRecorder | null = null;

export function setToastTelemetryRecorder(next: ToastTelemetryRecorder | null): void {
  recorder = next;
}

export function recordErrorToast(message: string, fields: Record<string, unknown> | undefined): void {
  try {
    recorder?.({ message, fields: fields ?? {} });
  } catch {
    /* telemetry never breaks a notification */
  }
}
