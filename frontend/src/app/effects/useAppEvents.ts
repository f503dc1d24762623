// Window-wide reactions: tray actions, the stored shortcuts handed to the back end, a failed
// screen capture of the quick-import window, skills it collected, and the library views of the
// signed-in user.

import { useEffect, useRef } from 'react';
import { isDesktop, listen, migrateLibraryEntitiesToSpaces, setCaptureShortcut, setLinkShortcut } from '../../bridge';
import { openFeedback, useAuthStore, useErrorPrompt } from '../../cloud';
import { useTranslation } from '../../i18n';
import { useNavigationStore, useSettingsStore, useSkillsStore } from '../../stores';
import { notifySpaceChanged } from '../../features/spaces';

function useSubscription(
  event: 'tray://action' | 'quick-import://capture-failed' | 'quick-import://collected',
  handler: (payload: unknown) => void,
): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    if (!isDesktop()) return;
    let released = false;
    let stop: (() => void) | null = null;
    void listen(event, ({ payload }) => latest.current(payload)).then((unlisten) => {
      if (released) unlisten();
      else stop = unlisten;
    });
    return () => {
      released = true;
      stop?.();
    };
  }, [event]);
}

export function useAppEvents(): void {
  const { t } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const captureShortcut = useSettingsStore((state) => state.captureShortcut);
  const linkShortcut = useSettingsStore((state) => state.linkShortcut);
  const userId = useAuthStore((state) => state.session?.user.id ?? null);

  useSubscription('tray://action', (payload) => {
    if (payload === 'preferences') useNavigationStore.getState().navigate({ page: 'settings' });
    else if (payload === 'feedback') void openFeedback();
  });

  // Skills collected in the quick-import window show here without leaving the page: the library
  // views and the space that received them reload.
  useSubscription('quick-import://collected', (payload) => {
    void useSkillsStore
      .getState()
      .refreshLibraryViews(userId)
      .catch(() => undefined);
    const workspaceId = (payload as { workspaceId?: unknown } | null)?.workspaceId;
    if (typeof workspaceId === 'string' && workspaceId !== '') notifySpaceChanged(workspaceId);
  });

  useSubscription('quick-import://capture-failed', (payload) => {
    const message = typeof payload === 'string' && payload !== '' ? payload : t('quickImport.captureFailed');
    showErrorPrompt(new Error(message), t('quickImport.captureFailed'), { code: 'quick_import.capture_failed', flow: 'quick-import' });
  });

  useEffect(() => {
    if (isDesktop()) void setCaptureShortcut({ shortcut: captureShortcut }).catch(() => undefined);
  }, [captureShortcut]);
  useEffect(() => {
    if (isDesktop()) void setLinkShortcut({ shortcut: linkShortcut }).catch(() => undefined);
  }, [linkShortcut]);

  useEffect(() => {
    let live = true;
    void (async () => {
      if (userId) await migrateLibraryEntitiesToSpaces({ ownerUserId: userId }).catch(() => undefined);
      if (live) await useSkillsStore.getState().refreshLibraryViews(userId);
    })();
    return () => {
      live = false;
    };
  }, [userId]);
}
