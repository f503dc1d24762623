import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRescanScheduler } from './useScanWatcherWiring';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('rescan scheduling', () => {
  it('turns a burst of requests into one rescan after 240 ms of quiet', async () => {
    const rescan = vi.fn(async () => undefined);
    const scheduler = createRescanScheduler(rescan);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(100);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(100);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(239);
    expect(rescan).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(rescan).toHaveBeenCalledOnce();
  });

  it('runs exactly one more rescan for requests that arrive while one runs, never two at once', async () => {
    let finish: () => void = () => undefined;
    let active = 0;
    let most = 0;
    const rescan = vi.fn(
      () =>
        new Promise<void>((resolve) => {
          active += 1;
          most = Math.max(most, active);
          finish = () => {
            active -= 1;
            resolve();
          };
        }),
    );
    const scheduler = createRescanScheduler(rescan);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(240);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(240);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(240);
    expect(rescan).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(rescan).toHaveBeenCalledTimes(2);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(rescan).toHaveBeenCalledTimes(2);
    expect(most).toBe(1);
  });

  it('keeps going after a failed rescan and drops a pending wait when cancelled', async () => {
    const rescan = vi.fn(async () => {
      throw new Error('scan failed');
    });
    const scheduler = createRescanScheduler(rescan);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(240);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(240);
    expect(rescan).toHaveBeenCalledTimes(2);
    scheduler.request();
    scheduler.cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(rescan).toHaveBeenCalledTimes(2);
  });
});
