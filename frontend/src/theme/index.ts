export { FRAME_COLOURS, THEME_CLASSES, resolveTheme, type ResolvedTheme } from './resolveTheme';
export { useResolvedTheme, useSystemPrefersDark } from './useResolvedTheme';
