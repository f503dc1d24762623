// Keeps the folder watcher on the current project list and turns its change events into silent
// rescans: a burst of changes gives one rescan after 240 ms of quiet, and rescans never overlap.

import { useEffect, useRef } from 'react';
import { configureScanWatcher, isDesktop, listen, type ScanSource } from '../../bridge';
import { useTranslation } from '../../i18n';
import { runScan, useSettingsStore } from '../../stores';
import { useToast } from '../../ui';

export const RESCAN_DELAY_MS = 240;

const projectSources = (list: readonly ScanSource[]) => list.filter((source) => source.kind === 'project');

// The scheduling part alone, so it can be driven without a page: `request` (re)starts the quiet
// period; a rescan requested while one runs only marks that another is wanted.
export function createRescanScheduler(rescan: () => Promise<void>, delayMs = RESCAN_DELAY_MS) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let wanted = false;

  async function loop() {
    running = true;
    try {
      do {
        wanted = false;
        await rescan().catch(() => undefined);
      } while (wanted);
    } finally {
      running = false;
    }
  }

  return {
    request() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (running) wanted = true;
        else void loop();
      }, delayMs);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

export function useScanWatcherWiring(): void {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const lastFailure = useRef<string | null>(null);
  const scheduler = useRef<ReturnType<typeof createRescanScheduler> | null>(null);
  const warn = useRef<(failure: unknown) => void>(() => undefined);

  useEffect(() => {
    warn.current = (failure: unknown) => {
      const text = typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure);
      if (lastFailure.current === text) return;
      lastFailure.current = text;
      showToast(t('scan.watcherFailed'), 'warning');
    };
  }, [t, showToast]);

  useEffect(() => {
    const configure = (sources: ScanSource[]) =>
      configureScanWatcher({ sources: projectSources(sources) }).then(
        () => {
          lastFailure.current = null;
        },
        (failure: unknown) => warn.current(failure),
      );
    const current =
      scheduler.current ??
      createRescanScheduler(async () => {
        const sources = projectSources(useSettingsStore.getState().scanSources);
        await runScan({ silent: true, afterCurrent: true });
        await configureScanWatcher({ sources });
      });
    scheduler.current = current;

    void configure(useSettingsStore.getState().scanSources);
    // The sidebar counts the skills of every agent and project from the start, not only once
    // the device page has been opened.
    void runScan({ silent: true }).catch(() => undefined);
    let signature = JSON.stringify(useSettingsStore.getState().scanSources);
    const unsubscribe = useSettingsStore.subscribe((state, previous) => {
      if (state.scanSources === previous.scanSources) return;
      void configure(state.scanSources);
      const next = JSON.stringify(state.scanSources);
      if (next !== signature) current.request();
      signature = next;
    });

    let released = false;
    let unlisten: (() => void) | null = null;
    if (isDesktop()) {
      listen('scan-sources-changed', () => current.request()).then(
        (stop) => {
          if (released) stop();
          else unlisten = stop;
        },
        (failure: unknown) => warn.current(failure),
      );
    }
    return () => {
      released = true;
      unsubscribe();
      unlisten?.();
      current.cancel();
    };
  }, []);
}
