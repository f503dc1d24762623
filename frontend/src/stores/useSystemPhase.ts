// The system phase for a component: the cached value at once, then a fetch on the next turn, on
// every change of signed-in user and on window focus (at most once a minute).

import { useEffect, useState } from 'react';
import { cachedSystemPhase, refreshSystemPhase, subscribeSystemPhase, type PhaseQuery, type SystemPhase } from './systemPhase';

const FOCUS_MAX_AGE_MS = 60_000;

export function useSystemPhase(query: PhaseQuery, userId: string | null): SystemPhase | null {
  const [phase, setPhase] = useState<SystemPhase | null>(cachedSystemPhase);

  useEffect(() => subscribeSystemPhase(setPhase), []);

  useEffect(() => {
    const timer = setTimeout(() => void refreshSystemPhase(query), 0);
    return () => clearTimeout(timer);
  }, [query, userId]);

  useEffect(() => {
    const onFocus = () => void refreshSystemPhase(query, { maxAgeMs: FOCUS_MAX_AGE_MS });
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [query]);

  return phase;
}
