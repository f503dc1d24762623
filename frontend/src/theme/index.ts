export { FRAME_COLOURS, THEME_CLASSES, resolveTheme, type ResolvedTheme } from './resolveTheme';
export { useResolvedTheme, useSystemPrefersDark } from './useResolvedTheme';

// The regular text face is fetched at once, before the first render needs it, so that the first
// frame draws its text in it rather than in a fallback face; the other weights follow once the first
// frame has painted (or after a second, in a window that starts hidden and runs no frames).
export function loadTextFaces(): void {
  document.fonts?.load('400 1em "Noto Sans SC"').catch(() => {
    /* the text shows in the fallback face */
  });
  let started = false;
  const later = () => {
    if (started) return;
    started = true;
    import('./laterFaces').catch(() => {
      /* those weights show from the regular face */
    });
  };
  requestAnimationFrame(() => requestAnimationFrame(later));
  setTimeout(later, 1000);
}
