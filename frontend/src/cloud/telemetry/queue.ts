// Small anonymous events queued in local storage and sent in batches. A queue survives restarts
// until a flush delivers it; when storage is full the oldest events go first.

import { isDesktop } from '../../bridge';
import { readJson, readText, writeText } from '../../stores/persist';
import { sendTelemetry } from '../client/endpoints';

const MAX_KEPT = 500;
const FALLBACK_KEPT = 250;
const FLUSH_AT = 20;
const BATCH = 50;
const AUTO_FLUSH_MS = 60000;

export type TelemetryEndpoint = '/v1/telemetry/error-prompts' | '/v1/telemetry/feature-usage';

export interface TelemetryEvent {
  event_id: string;
  [field: string]: unknown;
}

function isEvent(value: unknown): value is TelemetryEvent {
  return typeof value === 'object' && value !== null && typeof (value as { event_id?: unknown }).event_id === 'string';
}

// Writes through to storage; gives false when storage refused the text.
function tryWrite(key: string, events: readonly TelemetryEvent[]): boolean {
  const text = JSON.stringify(events);
  writeText(key, text);
  return readText(key) === text;
}

export class TelemetryQueue {
  private flushing = false;
  private autoFlushStarted = false;

  constructor(
    readonly storageKey: string,
    readonly endpoint: TelemetryEndpoint,
  ) {}

  read(): TelemetryEvent[] {
    const stored = readJson(this.storageKey);
    return Array.isArray(stored) ? stored.filter(isEvent) : [];
  }

  private write(events: TelemetryEvent[]): void {
    const kept = events.slice(-MAX_KEPT);
    if (!tryWrite(this.storageKey, kept)) tryWrite(this.storageKey, kept.slice(-FALLBACK_KEPT));
  }

  size(): number {
    return this.read().length;
  }

  enqueue(event: TelemetryEvent): void {
    this.write([...this.read(), event]);
    if (this.size() >= FLUSH_AT) void this.flush();
  }

  upsert(event: TelemetryEvent): boolean {
    const events = this.read();
    const index = events.findIndex((queued) => queued.event_id === event.event_id);
    if (index === -1) return false;
    events[index] = event;
    this.write(events);
    return true;
  }

  async flush(): Promise<void> {
    if (this.flushing) return;
    this.flushing = true;
    try {
      for (;;) {
        const batch = this.read().slice(0, BATCH);
        if (batch.length === 0) return;
        try {
          await sendTelemetry(this.endpoint, batch);
        } catch {
          return;
        }
        const sent = new Set(batch.map((event) => event.event_id));
        this.write(this.read().filter((event) => !sent.has(event.event_id)));
      }
    } finally {
      this.flushing = false;
    }
  }

  startAutoFlush(): void {
    if (!isDesktop() || this.autoFlushStarted) return;
    this.autoFlushStarted = true;
    setInterval(() => void this.flush(), AUTO_FLUSH_MS);
  }
}

export const errorPromptQueue = new TelemetryQueue('quillmere.error-prompt.queue', '/v1/telemetry/error-prompts');
export const featureUsageQueue = new TelemetryQueue('quillmere.feature-usage.queue', '/v1/telemetry/feature-usage');
