// The window itself is told the theme setting where it paints something the page does not: macOS
// draws the window frame, and on Linux the host paints a window before its page has (at the next
// start too, so it keeps the setting). Elsewhere the page draws its own frame and there is nothing
// to sync.

import { useEffect } from 'react';
import { isDesktop, setNativeWindowTheme } from '../../bridge';
import type { PlatformWord } from '../../platform/platformWord';
import { useSettingsStore } from '../../stores';

export function useNativeWindowTheme(platform: PlatformWord): void {
  const theme = useSettingsStore((state) => state.theme);
  useEffect(() => {
    if ((platform !== 'macos' && platform !== 'linux') || !isDesktop()) return;
    setNativeWindowTheme(theme === 'system' ? null : theme).catch((error: unknown) => {
      console.error('Failed to sync the native window theme:', error);
    });
  }, [platform, theme]);
}
