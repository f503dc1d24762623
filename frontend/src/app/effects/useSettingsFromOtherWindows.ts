// Both windows keep the settings in the same local storage, each with its own copy in memory: a
// change written by the other window (a theme, a language, the space a quick import last used) is
// taken in at once, so the windows agree and neither writes an older copy back over it.

import { useEffect } from 'react';
import { SETTINGS_KEY, useSettingsStore } from '../../stores';

export function useSettingsFromOtherWindows(): void {
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === SETTINGS_KEY && event.storageArea === localStorage) void useSettingsStore.persist.rehydrate();
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);
}
