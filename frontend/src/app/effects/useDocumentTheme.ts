// Puts exactly one theme class on the document element and keeps the native colour scheme in step.
// Where the page paints its own background behind the window's rounded corners (the inline boot
// script does so on platforms whose windows are not see-through), that colour follows the theme
// too, or a theme switch would leave first-frame-coloured corners behind.

import { useLayoutEffect } from 'react';
import { FRAME_COLOURS, THEME_CLASSES, type ResolvedTheme } from '../../theme';

export function applyDocumentTheme(theme: ResolvedTheme, root: HTMLElement = document.documentElement): void {
  root.classList.remove(THEME_CLASSES.light, THEME_CLASSES.dark);
  root.classList.add(THEME_CLASSES[theme]);
  root.style.colorScheme = theme;
  const painted = root.style.backgroundColor;
  if (painted && painted !== 'transparent' && painted !== 'rgba(0, 0, 0, 0)') root.style.backgroundColor = FRAME_COLOURS[theme];
}

export function useDocumentTheme(theme: ResolvedTheme): void {
  useLayoutEffect(() => applyDocumentTheme(theme), [theme]);
}
