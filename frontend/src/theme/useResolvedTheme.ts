// The theme in effect: the user's setting, with "system" following the operating system's
// colour-scheme preference live, without a reload.

import { useSyncExternalStore } from 'react';
import { useSettingsStore } from '../stores';
import { resolveTheme, type ResolvedTheme } from './resolveTheme';

const QUERY = '(prefers-color-scheme: dark)';

function darkQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(QUERY) : null;
}

function subscribe(onChange: () => void): () => void {
  const query = darkQuery();
  if (!query) return () => {};
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

const prefersDark = () => darkQuery()?.matches ?? false;

export function useSystemPrefersDark(): boolean {
  return useSyncExternalStore(subscribe, prefersDark, () => false);
}

export function useResolvedTheme(): ResolvedTheme {
  const setting = useSettingsStore((state) => state.theme);
  const systemDark = useSystemPrefersDark();
  return resolveTheme(setting, systemDark);
}
