import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogEntry } from '../../cloud';
import { createCatalogCache } from './catalogCache';
import { notifySpaceChanged, useSpaceRecords } from './useSpaceRecords';

const entry = (id: string): CatalogEntry => ({ skill: { id, name: id } as CatalogEntry['skill'], latestVersion: null, installations: [] });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe('catalogue cache', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('prefetches only when the pointer rests past the delay', async () => {
    const loader = vi.fn(async (id: string) => [entry(`${id}-skill`)]);
    const cache = createCatalogCache(loader);

    cache.schedulePrefetch('u1', 'w1');
    await vi.advanceTimersByTimeAsync(50);
    cache.cancelPrefetch('u1', 'w1');
    await vi.advanceTimersByTimeAsync(500);
    expect(loader).not.toHaveBeenCalled();

    cache.schedulePrefetch('u1', 'w1');
    cache.schedulePrefetch('u1', 'w1');
    await vi.advanceTimersByTimeAsync(150);
    // Leaving after the request started does not stop it from filling the cache.
    cache.cancelPrefetch('u1', 'w1');
    await vi.runAllTimersAsync();
    expect(loader).toHaveBeenCalledTimes(1);
    expect(cache.cached('u1', 'w1')?.map((e) => e.skill.id)).toEqual(['w1-skill']);

    cache.schedulePrefetch('u1', 'w1');
    await vi.advanceTimersByTimeAsync(500);
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it('shares one request per user and workspace and keys users apart', async () => {
    const pending = deferred<CatalogEntry[]>();
    const loader = vi.fn(() => pending.promise);
    const cache = createCatalogCache(loader);
    const first = cache.load('u1', 'w1');
    const second = cache.load('u1', 'w1');
    expect(first).toBe(second);
    expect(loader).toHaveBeenCalledTimes(1);
    pending.resolve([entry('a')]);
    await first;
    expect(cache.cached('u1', 'w1')).toHaveLength(1);
    expect(cache.cached('u2', 'w1')).toBeNull();
    expect(cache.cached(null, 'w1')).toBeNull();
    // Settled: the next load is a new request.
    void cache.load('u1', 'w1');
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it('keeps the objects of unchanged entries across answers', async () => {
    const answers = [
      [entry('a'), entry('b')],
      [entry('a'), entry('b')],
      [entry('a'), { ...entry('b'), latestVersion: { id: 'v2' } as CatalogEntry['latestVersion'] }],
      [entry('a')],
    ];
    const cache = createCatalogCache(async () => answers.shift() ?? []);
    const first = await cache.load('u1', 'w1');
    // The same catalogue again is the same list: nothing derived from it is computed again.
    expect(await cache.load('u1', 'w1')).toBe(first);
    const changed = await cache.load('u1', 'w1');
    expect(changed).not.toBe(first);
    expect(changed[0]).toBe(first[0]);
    expect(changed[1]).not.toBe(first[1]);
    expect(changed[1]?.latestVersion?.id).toBe('v2');
    const shorter = await cache.load('u1', 'w1');
    expect(shorter).toHaveLength(1);
    expect(cache.cached('u1', 'w1')).toBe(shorter);
  });

  it('ignores a failed prefetch and keeps nothing for it', async () => {
    const loader = vi.fn(() => Promise.reject(new Error('down')));
    const cache = createCatalogCache(loader);
    cache.schedulePrefetch('u1', 'w1');
    await vi.runAllTimersAsync();
    expect(loader).toHaveBeenCalledTimes(1);
    expect(cache.cached('u1', 'w1')).toBeNull();
  });
});

describe('space records hook', () => {
  it('shows the cached list at once, then the refreshed one', async () => {
    const answers = [[entry('old')], [entry('old'), entry('new')]];
    const cache = createCatalogCache(async () => answers.shift() ?? []);
    await cache.load('u1', 'w1');
    const { result } = renderHook(() => useSpaceRecords('u1', 'w1', cache));
    expect(result.current.records.map((e) => e.skill.id)).toEqual(['old']);
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.records).toHaveLength(2));
    expect(result.current.loading).toBe(false);
  });

  it('never shows the first space answer in the second space', async () => {
    const slow = deferred<CatalogEntry[]>();
    const cache = createCatalogCache((id) => (id === 'w1' ? slow.promise : Promise.resolve([entry('w2-skill')])));
    const { result, rerender } = renderHook(({ ws }) => useSpaceRecords('u1', ws, cache), { initialProps: { ws: 'w1' } });
    rerender({ ws: 'w2' });
    await waitFor(() => expect(result.current.records.map((e) => e.skill.id)).toEqual(['w2-skill']));
    await act(async () => slow.resolve([entry('w1-skill')]));
    expect(result.current.records.map((e) => e.skill.id)).toEqual(['w2-skill']);
    expect(result.current.loading).toBe(false);
  });

  it('keeps the cached skills and shows the error when a refresh fails', async () => {
    let fail = false;
    const cache = createCatalogCache(async () => {
      if (fail) throw new Error('service unavailable');
      return [entry('kept')];
    });
    await cache.load('u1', 'w1');
    fail = true;
    const { result } = renderHook(() => useSpaceRecords('u1', 'w1', cache));
    await waitFor(() => expect(result.current.error).toBe('service unavailable'));
    expect(result.current.records.map((e) => e.skill.id)).toEqual(['kept']);

    fail = false;
    await act(() => result.current.refresh());
    expect(result.current.error).toBeNull();
  });

  it('reloads its space when another window says that space changed, and only that space', async () => {
    const served = { w1: [entry('a')], w2: [entry('b')] } as Record<string, CatalogEntry[]>;
    const loader = vi.fn(async (id: string) => served[id] ?? []);
    const cache = createCatalogCache(loader);
    const { result } = renderHook(() => useSpaceRecords('u1', 'w1', cache));
    await waitFor(() => expect(result.current.records.map((e) => e.skill.id)).toEqual(['a']));
    served.w1 = [entry('a'), entry('collected')];
    act(() => notifySpaceChanged('w2'));
    expect(loader).toHaveBeenCalledTimes(1);
    act(() => notifySpaceChanged('w1'));
    await waitFor(() => expect(result.current.records.map((e) => e.skill.id)).toEqual(['a', 'collected']));
  });

  it('is empty without a signed-in user or a workspace and sends nothing', () => {
    const loader = vi.fn(async () => [entry('x')]);
    const cache = createCatalogCache(loader);
    const { result } = renderHook(() => useSpaceRecords(null, 'w1', cache));
    expect(result.current).toMatchObject({ records: [], loading: false, error: null });
    expect(loader).not.toHaveBeenCalled();
  });
});
