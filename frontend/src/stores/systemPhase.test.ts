import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cachedSystemPhase, refreshSystemPhase, resetSystemPhaseCacheForTests, SYSTEM_PHASE_KEY } from './systemPhase';

beforeEach(() => resetSystemPhaseCacheForTests());
afterEach(() => vi.useRealTimers());

describe('system phase cache', () => {
  it.each([
    ['a beta that has ended', { phase: 'beta', betaEndsAt: '2000-01-01T00:00:00Z' }, null],
    ['a beta still running', { phase: 'beta', betaEndsAt: '2999-01-01T00:00:00Z' }, 'beta'],
    ['general availability', { phase: 'ga', betaEndsAt: null }, 'ga'],
    ['an unknown phase', { phase: 'alpha' }, null],
  ])('trusts a cached value only when valid: %s', (_case, stored, expected) => {
    localStorage.setItem(SYSTEM_PHASE_KEY, JSON.stringify(stored));
    expect(cachedSystemPhase()?.phase ?? null).toBe(expected);
  });

  it('tries three times, 1 s and 3 s apart, and keeps the old value when all fail', async () => {
    vi.useFakeTimers();
    localStorage.setItem(SYSTEM_PHASE_KEY, JSON.stringify({ phase: 'ga', betaEndsAt: null }));
    const query = vi.fn(async () => {
      throw new Error('offline');
    });
    const result = refreshSystemPhase(query);
    await vi.advanceTimersByTimeAsync(0);
    expect(query).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(query).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(query).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(query).toHaveBeenCalledTimes(3);
    await expect(result).resolves.toEqual({ phase: 'ga', betaEndsAt: null });
  });

  it('shares a running fetch, stores the answer and skips fetches within the maximum age', async () => {
    let answer: (value: unknown) => void = () => {};
    const query = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    const first = refreshSystemPhase(query);
    const second = refreshSystemPhase(query);
    await Promise.resolve();
    answer({ phase: 'beta', betaEndsAt: null, extra: 1 });
    await expect(first).resolves.toEqual({ phase: 'beta', betaEndsAt: null });
    await expect(second).resolves.toEqual({ phase: 'beta', betaEndsAt: null });
    expect(query).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem(SYSTEM_PHASE_KEY) ?? 'null')).toEqual({ phase: 'beta', betaEndsAt: null });

    await refreshSystemPhase(query, { maxAgeMs: 60_000 });
    expect(query).toHaveBeenCalledTimes(1);
  });

  it('does not accept an answer with an unknown phase', async () => {
    vi.useFakeTimers();
    const query = vi.fn(async () => ({ phase: 'rc' }));
    const result = refreshSystemPhase(query);
    await vi.advanceTimersByTimeAsync(5000);
    await expect(result).resolves.toBeNull();
    expect(query).toHaveBeenCalledTimes(3);
    expect(localStorage.getItem(SYSTEM_PHASE_KEY)).toBeNull();
  });
});
