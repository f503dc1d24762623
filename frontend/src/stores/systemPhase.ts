// Whether the cloud service is in beta or generally available. The last accepted answer is cached
// so that the first frame already shows the right badge; a beta answer whose end date has passed
// is stale by definition and is not trusted.

import { isRecord, readJson, writeJson } from './persist';

export const SYSTEM_PHASE_KEY = 'orvane.system-phase.v1';

export interface SystemPhase {
  phase: 'beta' | 'ga';
  betaEndsAt: string | null;
}

export type PhaseQuery = (signal: AbortSignal) => Promise<unknown>;

const RETRY_DELAYS_MS = [1000, 3000];
const ATTEMPT_TIMEOUT_MS = 10_000;

export function acceptablePhase(value: unknown, now: number = Date.now()): SystemPhase | null {
  if (!isRecord(value) || (value.phase !== 'beta' && value.phase !== 'ga')) return null;
  const betaEndsAt = typeof value.betaEndsAt === 'string' ? value.betaEndsAt : null;
  if (value.phase === 'beta' && betaEndsAt !== null) {
    const ends = Date.parse(betaEndsAt);
    if (!Number.isNaN(ends) && ends <= now) return null;
  }
  return { phase: value.phase, betaEndsAt };
}

function answerPhase(value: unknown): SystemPhase | null {
  if (!isRecord(value) || (value.phase !== 'beta' && value.phase !== 'ga')) return null;
  return { phase: value.phase, betaEndsAt: typeof value.betaEndsAt === 'string' ? value.betaEndsAt : null };
}

interface PhaseCache {
  held: SystemPhase | null;
  acceptedAt: number | null;
  loaded: boolean;
  inFlight: Promise<SystemPhase | null> | null;
}

const cache: PhaseCache = { held: null, acceptedAt: null, loaded: false, inFlight: null };
const listeners = new Set<(phase: SystemPhase | null) => void>();

export function cachedSystemPhase(): SystemPhase | null {
  if (!cache.loaded) {
    cache.loaded = true;
    cache.held = acceptablePhase(readJson(SYSTEM_PHASE_KEY));
  }
  return cache.held;
}

export function subscribeSystemPhase(listener: (phase: SystemPhase | null) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function attempt(query: PhaseQuery): Promise<SystemPhase | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ATTEMPT_TIMEOUT_MS);
  try {
    return answerPhase(await query(controller.signal));
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

async function fetchWithRetries(query: PhaseQuery): Promise<SystemPhase | null> {
  for (let index = 0; index <= RETRY_DELAYS_MS.length; index += 1) {
    if (index > 0) await wait(RETRY_DELAYS_MS[index - 1] ?? 0);
    const answer = await attempt(query);
    if (answer) return answer;
  }
  return null;
}

// Callers during a running fetch share it. With maxAgeMs, a value accepted less than that long ago
// is returned without asking. A fetch that fails every attempt keeps the value held before.
export function refreshSystemPhase(query: PhaseQuery, options: { maxAgeMs?: number; now?: () => number } = {}): Promise<SystemPhase | null> {
  const now = options.now ?? Date.now;
  const held = cachedSystemPhase();
  if (options.maxAgeMs !== undefined && cache.acceptedAt !== null && now() - cache.acceptedAt < options.maxAgeMs) {
    return Promise.resolve(held);
  }
  if (cache.inFlight) return cache.inFlight;
  const run = fetchWithRetries(query).then((answer) => {
    cache.inFlight = null;
    if (!answer) return cache.held;
    cache.held = answer;
    cache.acceptedAt = now();
    writeJson(SYSTEM_PHASE_KEY, answer);
    for (const listener of [...listeners]) listener(answer);
    return answer;
  });
  cache.inFlight = run;
  return run;
}

export function resetSystemPhaseCacheForTests(): void {
  cache.held = null;
  cache.acceptedAt = null;
  cache.loaded = false;
  cache.inFlight = null;
  listeners.clear();
}
