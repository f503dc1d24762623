// Restores a downloaded package at start and checks for a newer release every six hours while the
// automatic check is on. Renders nothing.

import { useEffect } from 'react';
import { useSettingsStore } from '../../stores';
import { CHECK_INTERVAL_MS, firstCheckDelay, LAST_CHECK_KEY, releaseDocumentUrl } from './rules';
import { useUpdateStore } from './updateStore';

function lastCheck(): number {
  try {
    return Number(localStorage.getItem(LAST_CHECK_KEY) ?? 0);
  } catch {
    return 0;
  }
}

export function UpdateScheduler() {
  const autoCheck = useSettingsStore((s) => s.autoCheckUpdate);

  useEffect(() => {
    void useUpdateStore.getState().restorePendingUpdate();
  }, []);

  useEffect(() => {
    if (!autoCheck || releaseDocumentUrl().trim() === '') return;
    let timer: number | undefined;
    let stopped = false;
    const run = async () => {
      await useUpdateStore
        .getState()
        .checkForUpdate()
        .catch(() => undefined);
      if (!stopped) timer = window.setTimeout(() => void run(), CHECK_INTERVAL_MS);
    };
    timer = window.setTimeout(() => void run(), firstCheckDelay(lastCheck()));
    return () => {
      stopped = true;
      window.clearTimeout(timer);
    };
  }, [autoCheck]);

  return null;
}
