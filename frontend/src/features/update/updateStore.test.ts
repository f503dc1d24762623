import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  appVersion: vi.fn(async () => '0.7.0'),
  getRuntimeBundleInfo: vi.fn(async (): Promise<{ legacyBundle: boolean; installer: string | null }> => ({ legacyBundle: false, installer: null })),
  fetchAppRelease: vi.fn(),
  downloadSignedAppUpdate: vi.fn(),
  installSignedAppUpdate: vi.fn(),
  clearAppUpdateCache: vi.fn(async () => undefined),
  notifyCriticalFailure: vi.fn(async () => undefined),
  listen: vi.fn(async () => () => undefined),
  isDesktop: vi.fn(() => true),
}));
vi.mock('../../bridge', async (original) => ({ ...(await original<object>()), ...bridge }));

const { useUpdateStore } = await import('./updateStore');
const { PENDING_KEY, readPendingUpdate } = await import('./rules');

const release = (tag: string, assets: Array<{ name: string; url: string }>) => ({
  tag_name: tag,
  html_url: 'https://quillmere.app/releases/' + tag,
  body: 'Fixes',
  assets: assets.map((a) => ({ name: a.name, browser_download_url: a.url })),
});
const manifest = 'https://download.quillmere.app/v0.8.0/latest.json';

beforeEach(() => {
  useUpdateStore.setState({ readyUpdate: null, status: 'idle', downloadingVersion: null, downloadProgress: null, restored: false });
  bridge.appVersion.mockResolvedValue('0.7.0');
  bridge.getRuntimeBundleInfo.mockResolvedValue({ legacyBundle: false, installer: null });
  bridge.listen.mockResolvedValue(() => undefined);
  bridge.clearAppUpdateCache.mockResolvedValue(undefined);
});
afterEach(() => {
  vi.clearAllMocks();
  localStorage.clear();
});

describe('checking for an update', () => {
  it('downloads a newer release once even when two checks start together, and remembers the package', async () => {
    bridge.fetchAppRelease.mockResolvedValue(release('v0.8.0', [{ name: 'latest.json', url: manifest }]));
    bridge.downloadSignedAppUpdate.mockResolvedValue({ version: '0.8.0', filePath: '/cache/package.bin', size: 10 });
    const [first, second] = await Promise.all([
      useUpdateStore.getState().checkForUpdate({ manual: true }),
      useUpdateStore.getState().checkForUpdate({ manual: true }),
    ]);
    expect(second).toBeNull();
    expect(first).toMatchObject({ latestVersion: '0.8.0', hasUpdate: true, updaterManifestUrl: manifest });
    expect(bridge.downloadSignedAppUpdate).toHaveBeenCalledTimes(1);
    expect(bridge.downloadSignedAppUpdate).toHaveBeenCalledWith({ endpoint: manifest, expectedVersion: '0.8.0' });
    expect(useUpdateStore.getState()).toMatchObject({
      status: 'idle',
      downloadingVersion: null,
      readyUpdate: { version: '0.8.0', filePath: '/cache/package.bin' },
    });
    expect(readPendingUpdate()).toMatchObject({ version: '0.8.0', attemptCount: 0 });

    // The package is there: the same release is not downloaded again.
    await useUpdateStore.getState().checkForUpdate({ manual: true });
    expect(bridge.downloadSignedAppUpdate).toHaveBeenCalledTimes(1);
  });

  it('without an installable manifest tells the user only on automatic checks', async () => {
    bridge.fetchAppRelease.mockResolvedValue(release('0.8.0', []));
    await useUpdateStore.getState().checkForUpdate({ manual: true });
    expect(bridge.notifyCriticalFailure).not.toHaveBeenCalled();
    await useUpdateStore.getState().checkForUpdate();
    expect(bridge.notifyCriticalFailure).toHaveBeenCalledWith({ title: 'Quillmere v0.8.0 可用', message: expect.stringContaining('新版本已发布') });
    expect(useUpdateStore.getState().status).toBe('idle');
  });

  it.each(['deb', 'msi'])('never checks a copy its installer manages (%s)', async (installer) => {
    bridge.getRuntimeBundleInfo.mockResolvedValue({ legacyBundle: false, installer });
    expect(await useUpdateStore.getState().checkForUpdate({ manual: true })).toBeNull();
    expect(await useUpdateStore.getState().checkForUpdate()).toBeNull();
    expect(bridge.fetchAppRelease).not.toHaveBeenCalled();
    expect(bridge.downloadSignedAppUpdate).not.toHaveBeenCalled();
    expect(useUpdateStore.getState().status).toBe('idle');
  });

  it('checks an AppImage copy, which updates in place', async () => {
    bridge.getRuntimeBundleInfo.mockResolvedValue({ legacyBundle: false, installer: 'appimage' });
    bridge.fetchAppRelease.mockResolvedValue(release('0.8.0', []));
    expect(await useUpdateStore.getState().checkForUpdate({ manual: true })).toMatchObject({ latestVersion: '0.8.0', hasUpdate: true });
  });
});

describe('installing and restoring', () => {
  const pending = {
    schema: 2,
    version: '0.8.0',
    releaseNotes: '',
    manifestUrl: manifest,
    filePath: '/p',
    downloadedAt: 1,
    attemptCount: 0,
    lastAttemptAt: null,
  };

  it('drops the package when a manual install cannot start', async () => {
    useUpdateStore.setState({ readyUpdate: { ...pending } });
    localStorage.setItem(PENDING_KEY, JSON.stringify(pending));
    bridge.installSignedAppUpdate.mockRejectedValue(new Error('installer did not start'));
    await expect(useUpdateStore.getState().installReadyUpdate()).rejects.toThrow('installer did not start');
    expect(useUpdateStore.getState()).toMatchObject({ readyUpdate: null, status: 'idle' });
    expect(localStorage.getItem(PENDING_KEY)).toBeNull();
    expect(bridge.clearAppUpdateCache).toHaveBeenCalled();
  });

  it('drops a remembered package that is not newer than the running version', async () => {
    bridge.appVersion.mockResolvedValue('0.8.0');
    localStorage.setItem(PENDING_KEY, JSON.stringify(pending));
    await useUpdateStore.getState().restorePendingUpdate();
    expect(useUpdateStore.getState().readyUpdate).toBeNull();
    expect(localStorage.getItem(PENDING_KEY)).toBeNull();
    expect(bridge.clearAppUpdateCache).toHaveBeenCalled();
  });
});
