import type { ThemeSetting } from '../stores';

export type ResolvedTheme = 'light' | 'dark';

// The colour of the first frame, before any style sheet: the page's inline script paints the same.
export const FRAME_COLOURS: Record<ResolvedTheme, string> = { light: '#f5f7fa', dark: '#1f1f1f' };

export const THEME_CLASSES: Record<ResolvedTheme, string> = { light: 'orvane-light', dark: 'orvane-dark' };

export function resolveTheme(setting: ThemeSetting | string, systemPrefersDark: boolean): ResolvedTheme {
  if (setting === 'dark') return 'dark';
  if (setting === 'system') return systemPrefersDark ? 'dark' : 'light';
  return 'light';
}
