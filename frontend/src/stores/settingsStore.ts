// The user's choices. Persisted under "orvane-settings"; the project list is not part of that key
// but lives per device (scanSources.ts) and is mirrored here for the components that show it.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import type { ScanSource } from '../bridge';
import { pickFields, persistedStorage } from './persist';
import { SETTINGS_KEY, readDeviceScanSources, writeDeviceScanSources } from './scanSources';

export type Locale = 'zh-CN' | 'en-US' | 'ja-JP' | 'ko-KR';
export type ThemeSetting = 'light' | 'dark' | 'system';

export interface PersistedSettings {
  locale: Locale;
  theme: ThemeSetting;
  autoStart: boolean;
  autoCheckUpdate: boolean;
  autoInstallUpdate: boolean;
  skillEditEditorId?: string;
  seenAnnouncementIds: string[];
  captureShortcut: string | null;
  linkShortcut: string | null;
  lastImportWorkspaceId: string | null;
  errorReportingEnabled: boolean;
}

export interface SettingsState extends PersistedSettings {
  scanSources: ScanSource[];
  setScanSources(list: ScanSource[]): void;
  syncScanSources(): void;
  setLocale(locale: Locale): void;
  setTheme(theme: ThemeSetting): void;
  setAutoStart(value: boolean): void;
  setAutoCheckUpdate(value: boolean): void;
  setAutoInstallUpdate(value: boolean): void;
  setSkillEditEditorId(id: string | undefined): void;
  markAnnouncementsSeen(ids: readonly string[]): void;
  setCaptureShortcut(shortcut: string | null): void;
  setLinkShortcut(shortcut: string | null): void;
  setLastImportWorkspaceId(id: string | null): void;
  setErrorReportingEnabled(value: boolean): void;
}

const PERSISTED_FIELDS = [
  'locale',
  'theme',
  'autoStart',
  'autoCheckUpdate',
  'autoInstallUpdate',
  'skillEditEditorId',
  'seenAnnouncementIds',
  'captureShortcut',
  'linkShortcut',
  'lastImportWorkspaceId',
  'errorReportingEnabled',
] as const satisfies readonly (keyof PersistedSettings)[];

export const SETTINGS_DEFAULTS: PersistedSettings = {
  locale: 'zh-CN',
  theme: 'light',
  autoStart: true,
  autoCheckUpdate: true,
  autoInstallUpdate: false,
  seenAnnouncementIds: [],
  captureShortcut: null,
  linkShortcut: null,
  lastImportWorkspaceId: null,
  errorReportingEnabled: true,
};

function persistedPart(state: SettingsState): PersistedSettings {
  const out: Partial<PersistedSettings> = {};
  for (const field of PERSISTED_FIELDS) {
    if (state[field] !== undefined) (out as Record<string, unknown>)[field] = state[field];
  }
  return out as PersistedSettings;
}

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set, get) => ({
      ...SETTINGS_DEFAULTS,
      scanSources: readDeviceScanSources(),
      setScanSources(list) {
        writeDeviceScanSources(list);
        get().syncScanSources();
      },
      syncScanSources() {
        set({ scanSources: readDeviceScanSources() });
      },
      setLocale: (locale) => set({ locale }),
      setTheme: (theme) => set({ theme }),
      setAutoStart: (autoStart) => set({ autoStart }),
      setAutoCheckUpdate: (autoCheckUpdate) => set({ autoCheckUpdate }),
      setAutoInstallUpdate: (autoInstallUpdate) => set({ autoInstallUpdate }),
      setSkillEditEditorId: (skillEditEditorId) => set({ skillEditEditorId }),
      markAnnouncementsSeen(ids) {
        const current = get().seenAnnouncementIds;
        const merged = [...new Set([...current, ...ids])];
        if (merged.length !== current.length) set({ seenAnnouncementIds: merged });
      },
      setCaptureShortcut: (captureShortcut) => set({ captureShortcut }),
      setLinkShortcut: (linkShortcut) => set({ linkShortcut }),
      setLastImportWorkspaceId: (lastImportWorkspaceId) => set({ lastImportWorkspaceId }),
      setErrorReportingEnabled: (errorReportingEnabled) => set({ errorReportingEnabled }),
    }),
    {
      name: SETTINGS_KEY,
      version: 0,
      storage: persistedStorage<PersistedSettings>(),
      partialize: persistedPart,
      // The project list (kept per device) and the retired autoDownloadUpdate are not taken from
      // the key; pickFields leaves both out since neither is a persisted field.
      merge: (stored, current) => ({ ...current, ...pickFields<PersistedSettings>(stored, PERSISTED_FIELDS) }),
    },
  ),
);
