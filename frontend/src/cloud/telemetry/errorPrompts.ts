// Which error messages users were shown, grouped: the same prompt repeated within a minute raises
// a counter on one event instead of queueing a new one each time.

import { isDesktop } from '../../bridge';
import { setToastTelemetryRecorder } from '../../ui';
import { getDeviceId } from '../../stores';
import { randomEventId } from '../errors/events';
import { errorPromptQueue, type TelemetryEvent, type TelemetryQueue } from './queue';

const WINDOW_MS = 60000;
const MAX_OCCURRENCES = 50;

export interface ErrorPromptOptions {
  flow?: unknown;
  code?: unknown;
  category?: unknown;
  httpStatus?: unknown;
  serverCode?: unknown;
  fingerprint?: unknown;
}

export function slug(value: unknown, max: number): string {
  const text = typeof value === 'string' ? value : '';
  const cleaned = text
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, max);
  return cleaned === '' ? 'unknown' : cleaned;
}

export function osWord(userAgent: string): 'macos' | 'windows' | 'linux' | 'unknown' {
  const lower = userAgent.toLowerCase();
  if (lower.includes('mac')) return 'macos';
  if (lower.includes('win')) return 'windows';
  if (lower.includes('linux')) return 'linux';
  return 'unknown';
}

interface Group {
  key: string;
  event: TelemetryEvent;
  windowEndsAt: number;
}

let last: Group | null = null;

export function recordErrorPrompt(options: ErrorPromptOptions = {}, queue: TelemetryQueue = errorPromptQueue, now: number = Date.now()): void {
  if (!isDesktop()) return;
  try {
    const flow = slug(options.flow, 32);
    const code = slug(options.code, 64);
    const category = typeof options.category === 'string' && options.category !== '' ? options.category : 'bug';
    const status = typeof options.httpStatus === 'number' && options.httpStatus >= 0 && options.httpStatus <= 599 ? options.httpStatus : undefined;
    const key = [flow, code, category, status ?? ''].join('|');

    if (last && last.key === key && now < last.windowEndsAt) {
      const occurrences = Math.min(MAX_OCCURRENCES, (last.event.occurrences as number) + 1);
      last.event = { ...last.event, occurrences };
      if (queue.upsert(last.event)) return;
    }

    const event: TelemetryEvent = {
      event_id: randomEventId(),
      occurred_at: new Date(now).toISOString(),
      surface: 'toast',
      flow,
      code,
      category,
      occurrences: 1,
      device_id: getDeviceId(),
      os: osWord(typeof navigator === 'undefined' ? '' : navigator.userAgent),
    };
    if (status !== undefined) event.http_status = status;
    if (typeof options.serverCode === 'string') event.server_code = options.serverCode.slice(0, 120);
    if (typeof options.fingerprint === 'string') event.fingerprint = options.fingerprint.slice(0, 120);
    last = { key, event, windowEndsAt: now + WINDOW_MS };
    queue.enqueue(event);
  } catch {
    /* telemetry never disturbs the page */
  }
}

export function startErrorPromptFlush(): void {
  errorPromptQueue.startAutoFlush();
}

// The toast region reports every error toast here.
setToastTelemetryRecorder(({ fields }) => recordErrorPrompt(fields));

export function resetErrorPromptGroupingForTests(): void {
  last = null;
}
