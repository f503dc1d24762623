import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  getRuntimeBundleInfo: vi.fn(async (): Promise<{ legacyBundle: boolean; installer: string | null }> => ({ legacyBundle: false, installer: null })),
  openExternal: vi.fn(async (address: string) => void address),
  isDesktop: vi.fn(() => true),
}));
vi.mock('../../bridge', async (original) => ({ ...(await original<object>()), ...bridge }));

await import('../../i18n');
const { ToastProvider } = await import('../../ui');
const { cardPosition, downloadPercent, UpdateButton } = await import('./UpdateButton');
const { useUpdateStore } = await import('./updateStore');

const flush = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const toasts = () => [...document.querySelectorAll('.ui-toast__message')].map((node) => node.textContent);

async function showButton(installer: string | null) {
  bridge.getRuntimeBundleInfo.mockResolvedValue({ legacyBundle: false, installer });
  render(
    <ToastProvider>
      <UpdateButton />
    </ToastProvider>,
  );
  await flush();
}

beforeEach(() => {
  useUpdateStore.setState({ readyUpdate: null, status: 'idle', downloadingVersion: null, downloadProgress: null });
  bridge.openExternal.mockReset().mockResolvedValue(undefined);
});
afterEach(() => vi.clearAllMocks());

describe('the update button of a copy its installer manages', () => {
  it('offers the current installer, with a card that says why', async () => {
    await showButton('deb');
    const pill = screen.getByRole('button', { name: '下载新版' });
    fireEvent.focus(pill);
    const card = screen.getByRole('dialog', { name: '该版本已下线，请更新到新版使用' });
    expect(card.querySelector('.app-update-card__notes')?.textContent).toBe('下载后运行安装包即可完成升级，本地技能与账号数据不受影响。');
    fireEvent.click(pill);
    await flush();
    expect(bridge.openExternal).toHaveBeenCalledWith('https://download.quillmere.app/latest/Quillmere-linux-x86_64.deb');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(toasts()).toEqual([]);
  });

  it('stays the download face even while a package is ready or downloading', async () => {
    useUpdateStore.setState({ status: 'downloading', downloadingVersion: '0.8.0' });
    await showButton('deb');
    expect(screen.getByRole('button', { name: '下载新版' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('reports an address that cannot be opened', async () => {
    bridge.openExternal.mockRejectedValue(new Error('no browser'));
    await showButton('deb');
    fireEvent.click(screen.getByRole('button', { name: '下载新版' }));
    await flush();
    expect(toasts()).toEqual(['无法打开下载页面，请访问官网获取新版。']);
  });

  it.each(['appimage', null])('shows nothing for a %s copy without an update', async (installer) => {
    await showButton(installer);
    expect(document.querySelector('.app-update-button')).toBeNull();
  });
});

describe('the update button with a ready update', () => {
  const ready = (publishedAt: string | undefined) => ({
    schema: 2,
    version: '0.8.0',
    releaseNotes: '修复\n新增',
    manifestUrl: 'https://download.quillmere.app/v0.8.0/latest.json',
    filePath: '/p',
    downloadedAt: 1,
    publishedAt,
    attemptCount: 0,
    lastAttemptAt: null,
  });

  it('keeps its card open while the pointer moves into it within 120 ms, and closes it 120 ms after leaving', async () => {
    useUpdateStore.setState({ readyUpdate: ready('2026-12-01T10:00:00Z') });
    await showButton('appimage');
    vi.useFakeTimers();
    try {
      const pill = screen.getByRole('button', { name: '更新' });
      fireEvent.pointerEnter(pill);
      const card = screen.getByRole('dialog', { name: 'v0.8.0 更新日志' });
      expect(card.querySelector('.app-update-card__date')?.textContent).not.toBe('');
      fireEvent.pointerLeave(pill);
      act(() => vi.advanceTimersByTime(119));
      fireEvent.pointerEnter(card);
      act(() => vi.advanceTimersByTime(500));
      expect(screen.getByRole('dialog')).toBeTruthy();
      fireEvent.pointerLeave(card);
      act(() => vi.advanceTimersByTime(120));
      expect(screen.queryByRole('dialog')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows no date for a publication time that is not a date, and is disabled while installing', async () => {
    useUpdateStore.setState({ readyUpdate: ready('soon'), status: 'installing' });
    await showButton('appimage');
    const pill = screen.getByRole('button', { name: '更新' }) as HTMLButtonElement;
    expect(pill.disabled).toBe(true);
    expect(pill.querySelector('.app-update-button__spinner')).not.toBeNull();
    fireEvent.focus(pill);
    expect(screen.getByRole('dialog', { name: 'v0.8.0 更新日志' }).querySelector('.app-update-card__date')).toBeNull();
  });
});

describe('update button', () => {
  it.each([
    [{ downloaded: 996, total: 1000 }, 99],
    [{ downloaded: 2000, total: 1000 }, 100],
    [{ downloaded: 10, total: null }, null],
    [{ downloaded: 10, total: 0 }, null],
    [null, null],
  ])('%j downloaded shows %s percent', (progress, expected) => {
    expect(downloadPercent(progress)).toBe(expected);
  });

  it('keeps the card inside a narrow window and above the button', () => {
    expect(cardPosition({ left: 300, top: 500 }, { width: 400, height: 600 })).toEqual({ left: 400 - 324 - 12, bottom: 108 });
    expect(cardPosition({ left: 4, top: 500 }, { width: 1200, height: 600 })).toEqual({ left: 12, bottom: 108 });
  });
});
