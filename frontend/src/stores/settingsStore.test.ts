import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The stores read local storage when their module is evaluated, so each case seeds storage first
// and then loads a fresh copy of the module.
async function loadSettings(stored?: unknown) {
  if (stored !== undefined) localStorage.setItem('orvane-settings', typeof stored === 'string' ? stored : JSON.stringify(stored));
  vi.resetModules();
  const { useSettingsStore } = await import('./settingsStore');
  return useSettingsStore;
}

const storedKey = () => JSON.parse(localStorage.getItem('orvane-settings') ?? 'null') as { state: Record<string, unknown>; version: number };

beforeEach(() => {
  localStorage.setItem('orvane-device-id', 'device-a');
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('settings store persistence', () => {
  it('lays stored fields over the defaults and keeps defaults for fields not stored', async () => {
    const store = await loadSettings({ state: { theme: 'dark', locale: 'ja-JP' }, version: 0 });
    expect(store.getState()).toMatchObject({ theme: 'dark', locale: 'ja-JP', autoStart: true, autoInstallUpdate: false, captureShortcut: null });
  });

  it('ignores the projects and the retired update field of the key, and drops them at the next write', async () => {
    const store = await loadSettings({
      state: { theme: 'dark', scanSources: [{ path: '/legacy', kind: 'project' }], autoDownloadUpdate: true },
      version: 0,
    });
    expect(store.getState().scanSources).toEqual([]);
    expect(store.getState()).not.toHaveProperty('autoDownloadUpdate');

    store.getState().setAutoStart(false);
    const written = storedKey();
    expect(written.version).toBe(0);
    expect(written.state).toMatchObject({ theme: 'dark', autoStart: false });
    expect(written.state).not.toHaveProperty('scanSources');
    expect(written.state).not.toHaveProperty('autoDownloadUpdate');
  });

  it('keeps the defaults and says so when the stored version cannot be migrated', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await loadSettings({ state: { theme: 'dark' }, version: 3 });
    expect(store.getState().theme).toBe('light');
    expect(error).toHaveBeenCalledWith("State loaded from storage couldn't be migrated since no migrate function was provided");
  });

  it.each([
    ['unparsable JSON', '{"state": {"theme": "da'],
    ['a non-object state', { state: 'dark', version: 0 }],
  ])('starts from the defaults with %s, and the next change rewrites the key', async (_case, stored) => {
    const store = await loadSettings(stored);
    expect(store.getState().theme).toBe('light');
    store.getState().setTheme('system');
    expect(storedKey().state.theme).toBe('system');
  });

  it('never lets a stored key replace a setter', async () => {
    const store = await loadSettings({ state: { setTheme: 'oops', theme: 'dark' }, version: 0 });
    store.getState().setTheme('light');
    expect(store.getState().theme).toBe('light');
  });

  it('survives local storage refusing writes', async () => {
    const store = await loadSettings();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => store.getState().setLocale('en-US')).not.toThrow();
    expect(store.getState().locale).toBe('en-US');
  });

  it('adds announcement ids once each, in first-seen order', async () => {
    const store = await loadSettings({ state: { seenAnnouncementIds: ['a'] }, version: 0 });
    store.getState().markAnnouncementsSeen(['b', 'a', 'b', 'c']);
    expect(store.getState().seenAnnouncementIds).toEqual(['a', 'b', 'c']);
    const before = store.getState().seenAnnouncementIds;
    store.getState().markAnnouncementsSeen(['c', 'a']);
    expect(store.getState().seenAnnouncementIds).toBe(before);
  });

  it('keeps projects per device, normalised, outside the settings key', async () => {
    const store = await loadSettings();
    store.getState().setScanSources([
      { path: '/p', kind: 'project' },
      { path: '/p', kind: 'project' },
      { path: '/q', kind: 'project' },
    ]);
    expect(store.getState().scanSources).toEqual([
      { path: '/p', kind: 'project' },
      { path: '/q', kind: 'project' },
    ]);
    expect(JSON.parse(localStorage.getItem('orvane-scan-sources-by-device') ?? '{}')).toEqual({
      'device-a': store.getState().scanSources,
    });
    expect(storedKey().state).not.toHaveProperty('scanSources');
  });
});

describe('navigation store persistence', () => {
  async function loadNavigation(stored: unknown) {
    localStorage.setItem('orvane-navigation', JSON.stringify(stored));
    vi.resetModules();
    return (await import('./navigationStore')).useNavigationStore;
  }

  it('always opens on the personal space and keeps the stored sidebar state', async () => {
    const store = await loadNavigation({
      state: { route: { page: 'settings' }, sidebarCollapsed: true, scopeCollapsed: true, selectedProject: '/p' },
      version: 0,
    });
    expect(store.getState()).toMatchObject({
      route: { page: 'personal-skills' },
      sidebarCollapsed: true,
      scopeCollapsed: true,
      selectedProject: '/p',
    });
  });

  it.each([
    [
      { spaces: ['a', 2, 'b'], agents: 'x', extra: ['z'] },
      { spaces: ['a', 'b'], agents: [], projects: [] },
    ],
    [null, { spaces: [], agents: [], projects: [] }],
    [['a'], { spaces: [], agents: [], projects: [] }],
  ])('normalises a stored sidebar order %j', async (sidebarOrder, expected) => {
    const store = await loadNavigation({ state: { sidebarOrder }, version: 0 });
    expect(store.getState().sidebarOrder).toEqual(expected);
  });

  it('persists only the sidebar fields', async () => {
    const store = await loadNavigation({ state: {}, version: 0 });
    store.getState().navigate({ page: 'settings' });
    store.getState().selectAgent('claude-code');
    store.getState().toggleSidebarCollapsed();
    const written = JSON.parse(localStorage.getItem('orvane-navigation') ?? '{}') as { state: Record<string, unknown> };
    expect(Object.keys(written.state).sort()).toEqual(['scopeCollapsed', 'selectedProject', 'sidebarCollapsed', 'sidebarOrder']);
  });
});
