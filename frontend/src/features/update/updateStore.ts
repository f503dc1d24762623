// The front end's update state in the main window: a check that finds a newer release downloads
// its signed package in the background, the package is remembered across restarts, and installing
// it ends the application.

import { create } from 'zustand';
import {
  appVersion,
  clearAppUpdateCache,
  downloadSignedAppUpdate,
  getRuntimeBundleInfo,
  installSignedAppUpdate,
  isDesktop,
  listen,
  notifyCriticalFailure,
  type InstallationKind,
} from '../../bridge';
import { currentLocale, translate } from '../../i18n';
import { useSettingsStore } from '../../stores';
import {
  automaticRetryAllowed,
  compareReleaseVersions,
  isInstallerManaged,
  LAST_CHECK_KEY,
  lookUpLatestRelease,
  readPendingUpdate,
  removePendingUpdate,
  writePendingUpdate,
  type PendingUpdate,
  type ReleaseLookup,
} from './rules';

export type UpdateStatus = 'idle' | 'checking' | 'downloading' | 'installing';

export interface UpdateState {
  readyUpdate: PendingUpdate | null;
  status: UpdateStatus;
  downloadingVersion: string | null;
  downloadProgress: { downloaded: number; total: number | null } | null;
  restored: boolean;
  restorePendingUpdate(): Promise<void>;
  checkForUpdate(options?: { manual?: boolean }): Promise<ReleaseLookup | null>;
  installReadyUpdate(options?: { preserveOnFailure?: boolean }): Promise<void>;
}

export async function runtimeBundleInfo(): Promise<InstallationKind> {
  if (!isDesktop()) return { legacyBundle: false, installer: null };
  try {
    return await getRuntimeBundleInfo();
  } catch {
    return { legacyBundle: false, installer: null };
  }
}

function dropPendingUpdate() {
  removePendingUpdate();
  void clearAppUpdateCache().catch(() => undefined);
}

export const useUpdateStore = create<UpdateState>()((set, get) => ({
  readyUpdate: null,
  status: 'idle',
  downloadingVersion: null,
  downloadProgress: null,
  restored: false,

  async restorePendingUpdate() {
    if (get().restored) return;
    set({ restored: true });
    const record = readPendingUpdate();
    if (!record) return;
    let running: string;
    try {
      running = await appVersion();
    } catch {
      return;
    }
    if (compareReleaseVersions(record.version, running) !== 1) {
      dropPendingUpdate();
      return;
    }
    set({ readyUpdate: record });
    const settings = useSettingsStore.getState();
    if (settings.autoCheckUpdate && settings.autoInstallUpdate && automaticRetryAllowed(record)) {
      await get()
        .installReadyUpdate({ preserveOnFailure: true })
        .catch(() => undefined);
    }
  },

  async checkForUpdate(options = {}) {
    if (get().status !== 'idle') return null;
    // Marked before the first wait, so two checks started together make one.
    set({ status: 'checking' });
    if (isInstallerManaged((await runtimeBundleInfo()).installer)) {
      set({ status: 'idle' });
      return null;
    }
    let unlisten: (() => void) | null = null;
    try {
      const result = await lookUpLatestRelease(await appVersion());
      localStorage.setItem(LAST_CHECK_KEY, String(Date.now()));
      const pending = readPendingUpdate();
      if (!result.hasUpdate) {
        if (pending) dropPendingUpdate();
        set({ readyUpdate: null, status: 'idle' });
        return result;
      }
      if (pending && pending.version === result.latestVersion) {
        set({ readyUpdate: pending, status: 'idle' });
        return result;
      }
      if (!result.updaterManifestUrl) {
        set({ status: 'idle' });
        if (!options.manual) {
          const locale = useSettingsStore.getState().locale ?? currentLocale();
          void notifyCriticalFailure({
            title: translate(locale, 'updates.availableTitle', { version: result.latestVersion }),
            message: translate(locale, 'updates.availableBody'),
          }).catch(() => undefined);
        }
        return result;
      }
      set({ status: 'downloading', downloadingVersion: result.latestVersion, downloadProgress: null });
      unlisten = await listen('app-update-download-progress', (event) => set({ downloadProgress: event.payload }));
      const download = await downloadSignedAppUpdate({ endpoint: result.updaterManifestUrl, expectedVersion: result.latestVersion });
      const record: PendingUpdate = {
        version: result.latestVersion,
        releaseNotes: result.releaseNotes,
        manifestUrl: result.updaterManifestUrl,
        filePath: download.filePath,
        downloadedAt: Date.now(),
        ...(result.publishedAt ? { publishedAt: result.publishedAt } : {}),
        attemptCount: 0,
        lastAttemptAt: null,
      };
      writePendingUpdate(record);
      set({ readyUpdate: record, status: 'idle', downloadingVersion: null });
      return result;
    } catch (error) {
      set({ status: 'idle', downloadingVersion: null });
      throw error;
    } finally {
      unlisten?.();
      if (get().downloadProgress !== null) set({ downloadProgress: null });
    }
  },

  async installReadyUpdate(options = {}) {
    const ready = get().readyUpdate;
    if (!ready) return;
    const attempted = { ...ready, attemptCount: ready.attemptCount + 1, lastAttemptAt: Date.now() };
    writePendingUpdate(attempted);
    set({ status: 'installing', readyUpdate: attempted });
    try {
      await installSignedAppUpdate({ endpoint: attempted.manifestUrl, expectedVersion: attempted.version });
      set({ status: 'idle' });
    } catch (error) {
      if (options.preserveOnFailure) {
        set({ status: 'idle' });
      } else {
        dropPendingUpdate();
        set({ readyUpdate: null, status: 'idle' });
      }
      throw error;
    }
  },
}));
