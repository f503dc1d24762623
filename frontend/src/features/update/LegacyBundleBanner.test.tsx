import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  getRuntimeBundleInfo: vi.fn(async () => ({ legacyBundle: true, installer: null as string | null })),
  openExternal: vi.fn(async () => true),
  isDesktop: vi.fn(() => true),
}));
vi.mock('../../bridge', async (original) => ({ ...(await original<object>()), ...bridge }));

await import('../../i18n');
const { useSettingsStore } = await import('../../stores');
const { productWebOrigin } = await import('../../cloud');
const { LegacyBundleBanner, SUPPRESSED_PROMPTS_KEY } = await import('./LegacyBundleBanner');

async function mount() {
  const view = render(<LegacyBundleBanner />);
  await act(async () => {});
  return view;
}

beforeEach(() => useSettingsStore.setState({ locale: 'zh-CN' }));
afterEach(() => {
  vi.clearAllMocks();
  localStorage.clear();
});

describe('legacy-bundle banner', () => {
  it('shows for an old bundle, opens the download section and stays away once dismissed', async () => {
    localStorage.setItem(SUPPRESSED_PROMPTS_KEY, JSON.stringify(['other']));
    const first = await mount();
    expect(screen.getByRole('status').textContent).toContain('应用已更名为 Quillmere');
    fireEvent.click(screen.getByRole('button', { name: '重新下载' }));
    expect(bridge.openExternal).toHaveBeenCalledWith(`${productWebOrigin()}/#download`);

    fireEvent.click(screen.getByRole('button', { name: '知道了' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(JSON.parse(localStorage.getItem(SUPPRESSED_PROMPTS_KEY)!)).toEqual(['other', 'legacy-macos-bundle']);
    first.unmount();

    bridge.getRuntimeBundleInfo.mockClear();
    await mount();
    expect(bridge.getRuntimeBundleInfo).not.toHaveBeenCalled();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('stays hidden for a current bundle or a failing answer; an unreadable dismissal list counts as empty', async () => {
    localStorage.setItem(SUPPRESSED_PROMPTS_KEY, '{"legacy-macos-bundle":true}');
    const answers = [() => Promise.resolve({ legacyBundle: false, installer: null }), () => Promise.reject(new Error('no such command'))];
    for (const answer of answers) {
      bridge.getRuntimeBundleInfo.mockImplementationOnce(answer);
      const view = await mount();
      expect(screen.queryByRole('status')).toBeNull();
      view.unmount();
    }
    expect(bridge.getRuntimeBundleInfo).toHaveBeenCalledTimes(2);
    await mount();
    expect(screen.getByRole('status')).toBeTruthy();
  });
});
