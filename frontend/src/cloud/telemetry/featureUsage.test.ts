import { describe, expect, it, vi } from 'vitest';
import type { TelemetryEvent } from './queue';
import { createFeatureUsage, type FeatureUsageDeps } from './featureUsage';

function usage(trigger: Awaited<ReturnType<FeatureUsageDeps['takeTrigger']>> | Error = { feature: 'capture', source: 'shortcut', elapsed_ms: 120 }) {
  let clock = Date.UTC(2026, 0, 2, 3, 4, 5);
  const queued: TelemetryEvent[] = [];
  const takeTrigger = vi.fn(async (feature: string) => {
    if (trigger instanceof Error) throw trigger;
    return trigger && { ...trigger, feature: trigger.feature === 'same' ? feature : trigger.feature };
  });
  const records = createFeatureUsage({ desktop: () => true, takeTrigger, now: () => clock, queue: { enqueue: (event) => void queued.push(event) } });
  return { records, queued, takeTrigger, advance: (ms: number) => (clock += ms) };
}

describe('feature-usage records', () => {
  it('queues one event per shown window with the first outcome noted', async () => {
    const { records, queued, advance } = usage();
    await records.begin('capture');
    advance(880);
    records.mark('succeeded');
    records.mark('failed');
    records.finish('failed');
    records.finish();
    expect(queued).toHaveLength(1);
    expect(queued[0]).toMatchObject({
      feature: 'capture',
      source: 'shortcut',
      outcome: 'succeeded',
      occurred_at: '2026-01-02T03:04:05.000Z',
      duration_ms: 1000,
    });
    expect(queued[0]!.event_id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it.each([
    ['a capture that failed', 'capture', (r: ReturnType<typeof createFeatureUsage>) => r.mark('failed'), undefined, 'failed'],
    ['a link field closed without any action', 'link', () => undefined, undefined, 'canceled'],
    ['a hide that reports the flow error', 'capture', () => undefined, 'failed', 'failed'],
  ] as const)('%s', async (_name, feature, act, finishWith, outcome) => {
    const { records, queued } = usage({ feature: 'same', source: 'tray', elapsed_ms: 0 });
    await records.begin(feature);
    act(records);
    records.finish(finishWith);
    expect(queued.map((e) => [e.feature, e.source, e.outcome])).toEqual([[feature, 'tray', outcome]]);
  });

  it.each([
    ['no trigger held by the back end', null],
    ['a trigger of the other feature', { feature: 'capture', source: 'tray', elapsed_ms: 0 }],
    ['a failed call', new Error('no host')],
  ] as const)('opens no record for %s', async (_name, trigger) => {
    const { records, queued } = usage(trigger);
    await records.begin('link');
    records.mark('succeeded');
    records.finish();
    expect(queued).toEqual([]);
  });

  it('holds the duration between 0 and an hour and drops a record replaced by the next trigger', async () => {
    const { records, queued, advance } = usage({ feature: 'same', source: 'shortcut', elapsed_ms: 500 });
    await records.begin('capture');
    records.mark('failed');
    await records.begin('link');
    advance(2 * 3600 * 1000);
    records.finish();
    expect(queued.map((e) => [e.feature, e.outcome, e.duration_ms])).toEqual([['link', 'canceled', 3600000]]);
  });

  it('keeps an outcome noted while the trigger is still being asked for', async () => {
    const { records, queued } = usage();
    const opening = records.begin('capture');
    records.mark('failed');
    await opening;
    records.finish();
    expect(queued.map((e) => e.outcome)).toEqual(['failed']);
  });
});
