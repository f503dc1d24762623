import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, nextTask, removeHost } from './testHost';

// The event module keeps its subscriptions and the host it is installed on
// for the page's lifetime, so each test loads a fresh copy.
async function loadEvents() {
  vi.resetModules();
  return import('./events');
}

afterEach(() => {
  removeHost();
  vi.restoreAllMocks();
});

describe('events delivered before the page listens', () => {
  let host: QuillmereHostInfo;

  beforeEach(() => {
    host = installHost({ windowLabel: 'quick-import' });
    host.deliver('quick-import://link-open', { seq: 1 });
    host.deliver('scan-sources-changed', '/home/u/proj');
    host.deliver('quick-import://capture-completed', { seq: 2 });
    host.deliver('quick-import://link-open', { seq: 3 });
  });

  it('replays the queue in order to the subscriptions made together at start-up', async () => {
    const { listen } = await loadEvents();
    const seen: Array<[string, unknown]> = [];
    const record = (event: { event: string; payload: unknown }) => seen.push([event.event, event.payload]);

    // Subscribed one after the other, the second only after a microtask: both
    // still get the events that were waiting for them.
    await listen('quick-import://link-open', record);
    await listen('quick-import://capture-completed', record);
    await nextTask();

    expect(seen).toEqual([
      ['quick-import://link-open', { seq: 1 }],
      ['quick-import://capture-completed', { seq: 2 }],
      ['quick-import://link-open', { seq: 3 }],
    ]);
    // The host hands later events straight to the page instead of queueing.
    expect(host.pending).toEqual([]);
    expect(typeof host.onEvent).toBe('function');
  });

  it('keeps an event that arrives before the replay behind the queued ones', async () => {
    const { listen } = await loadEvents();
    const seqs: unknown[] = [];

    await listen<{ seq: number }>('quick-import://link-open', ({ payload }) => seqs.push(payload.seq));
    host.deliver('quick-import://link-open', { seq: 4 });
    await nextTask();

    expect(seqs).toEqual([1, 3, 4]);
  });

  it('drops queued events for a subscription that ended before the replay', async () => {
    const { listen } = await loadEvents();
    const handler = vi.fn();

    const unlisten = await listen('quick-import://link-open', handler);
    unlisten();
    await nextTask();

    expect(handler).not.toHaveBeenCalled();
  });
});

describe('events delivered while the page listens', () => {
  it('reaches every subscriber of that name at once, and no other', async () => {
    const host = installHost();
    const { listen } = await loadEvents();
    const tray = vi.fn();
    const tray2 = vi.fn();
    const scan = vi.fn();
    await listen('tray://action', tray);
    await listen('tray://action', tray2);
    await listen('scan-sources-changed', scan);
    await nextTask();

    host.deliver('tray://action', 'preferences');

    expect(tray).toHaveBeenCalledExactlyOnceWith({ event: 'tray://action', payload: 'preferences' });
    expect(tray2).toHaveBeenCalledExactlyOnceWith({ event: 'tray://action', payload: 'preferences' });
    expect(scan).not.toHaveBeenCalled();
  });

  it('stops delivering to a subscription once it is ended, leaving the others', async () => {
    const host = installHost();
    const { listen } = await loadEvents();
    const ended = vi.fn();
    const kept = vi.fn();
    const unlisten = await listen('scan-sources-changed', ended);
    await listen('scan-sources-changed', kept);
    await nextTask();

    host.deliver('scan-sources-changed', '/a');
    unlisten();
    unlisten();
    host.deliver('scan-sources-changed', '/b');

    expect(ended.mock.calls.map(([event]) => event.payload)).toEqual(['/a']);
    expect(kept.mock.calls.map(([event]) => event.payload)).toEqual(['/a', '/b']);
  });

  it('ends only its own subscription when the same handler subscribed twice', async () => {
    const host = installHost();
    const { listen } = await loadEvents();
    const handler = vi.fn();
    const first = await listen('tray://action', handler);
    await listen('tray://action', handler);
    await nextTask();

    first();
    host.deliver('tray://action', 'feedback');

    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('skips a subscriber that an earlier handler of the same event ended', async () => {
    const host = installHost();
    const { listen } = await loadEvents();
    const later = vi.fn();
    let endLater = () => {};
    await listen('tray://action', () => endLater());
    endLater = await listen('tray://action', later);
    await nextTask();

    host.deliver('tray://action', 'feedback');

    expect(later).not.toHaveBeenCalled();
  });

  it('still delivers to the other subscribers when one handler throws', async () => {
    const host = installHost();
    const { listen } = await loadEvents();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await listen('tray://action', () => {
      throw new Error('boom');
    });
    await listen('tray://action', after);
    await nextTask();

    host.deliver('tray://action', 'feedback');

    expect(after).toHaveBeenCalledOnce();
    expect(errors).toHaveBeenCalled();
  });

  it('installs its handler on a host object that replaced the earlier one', async () => {
    installHost();
    const { listen } = await loadEvents();
    const handler = vi.fn();
    await listen('tray://action', handler);
    await nextTask();

    const reloaded = installHost();
    reloaded.deliver('tray://action', 'feedback');
    await listen('scan-sources-changed', () => {});
    await nextTask();

    expect(handler).toHaveBeenCalledExactlyOnceWith({ event: 'tray://action', payload: 'feedback' });
  });
});
