// macOS draws the window frame itself, so it is told the theme setting; elsewhere the page draws
// its own frame and there is nothing to sync.

import { useEffect } from 'react';
import { isDesktop, setNativeWindowTheme } from '../../bridge';
import type { PlatformWord } from '../../platform/platformWord';
import { useSettingsStore } from '../../stores';

export function useNativeWindowTheme(platform: PlatformWord): void {
  const theme = useSettingsStore((state) => state.theme);
  useEffect(() => {
    if (platform !== 'macos' || !isDesktop()) return;
    setNativeWindowTheme(theme === 'system' ? null : theme).catch((error: unknown) => {
      console.error('Failed to sync the native window theme:', error);
    });
  }, [platform, theme]);
}
