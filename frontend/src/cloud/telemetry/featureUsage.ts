// How the capture and link shortcuts are used: the quick-import window opens a record when one of
// them brings it up, notes how it ended, and queues one event when it is hidden again.

import { isDesktop, takeFeatureUsageTrigger } from '../../bridge';
import { getDeviceId } from '../../stores';
import { randomEventId } from '../errors/events';
import { osWord } from './errorPrompts';
import { featureUsageQueue, type TelemetryQueue } from './queue';

export type UsageFeature = 'capture' | 'link';
export type UsageOutcome = 'canceled' | 'failed' | 'succeeded';

interface UsageRecord {
  feature: UsageFeature;
  source: string;
  elapsedMs: number;
  startedAt: number;
  outcome: UsageOutcome;
}

const MAX_DURATION_MS = 3600000;

export interface FeatureUsageDeps {
  desktop: () => boolean;
  takeTrigger: (feature: UsageFeature) => Promise<{ feature: string; source: string; elapsed_ms: number } | null>;
  now: () => number;
  queue: Pick<TelemetryQueue, 'enqueue'>;
}

export function createFeatureUsage(deps: FeatureUsageDeps) {
  let open: UsageRecord | null = null;
  // A later begin replaces an earlier one even when the earlier trigger answers last.
  let generation = 0;
  // An outcome noted while the trigger is still being asked for belongs to the record it opens.
  let opening = false;
  let earlyOutcome: UsageOutcome | null = null;

  return {
    async begin(feature: UsageFeature): Promise<void> {
      open = null;
      earlyOutcome = null;
      const mine = ++generation;
      if (!deps.desktop()) return;
      opening = true;
      let trigger: Awaited<ReturnType<FeatureUsageDeps['takeTrigger']>>;
      try {
        trigger = await deps.takeTrigger(feature);
      } catch {
        trigger = null;
      }
      if (mine !== generation) return;
      opening = false;
      if (!trigger || trigger.feature !== feature) return;
      open = { feature, source: trigger.source, elapsedMs: trigger.elapsed_ms, startedAt: deps.now(), outcome: earlyOutcome ?? 'canceled' };
    },

    mark(outcome: UsageOutcome): void {
      if (open && open.outcome === 'canceled') open.outcome = outcome;
      else if (!open && opening) earlyOutcome ??= outcome;
    },

    finish(outcome?: UsageOutcome): void {
      const record = open;
      open = null;
      opening = false;
      generation += 1;
      if (!record || !deps.desktop()) return;
      if (outcome && record.outcome === 'canceled') record.outcome = outcome;
      const duration = record.elapsedMs + (deps.now() - record.startedAt);
      deps.queue.enqueue({
        event_id: randomEventId(),
        feature: record.feature,
        source: record.source,
        outcome: record.outcome,
        occurred_at: new Date(record.startedAt).toISOString(),
        duration_ms: Math.min(MAX_DURATION_MS, Math.max(0, duration)),
        device_id: getDeviceId(),
        os: osWord(typeof navigator === 'undefined' ? '' : navigator.userAgent),
      });
    },
  };
}

const windowUsage = createFeatureUsage({
  desktop: isDesktop,
  takeTrigger: (feature) => takeFeatureUsageTrigger({ feature }),
  now: Date.now,
  queue: featureUsageQueue,
});

export const beginFeatureUsage = (feature: UsageFeature) => windowUsage.begin(feature);
export const markFeatureUsageOutcome = (outcome: UsageOutcome) => windowUsage.mark(outcome);
export const finishFeatureUsage = (outcome?: UsageOutcome) => windowUsage.finish(outcome);
