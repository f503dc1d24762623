import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, nextTask, removeHost, stubIpc, type IpcAnswer } from '../../bridge/testHost';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { FRAME_COLOURS } from '../../theme';
import { MainLayout } from './MainLayout';

// A stand-in for the operating system's colour-scheme preference that tests can flip.
function stubColourScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.stubGlobal('matchMedia', () => query);
  return (next: boolean) => {
    dark = next;
    act(() => listeners.forEach((fn) => fn()));
  };
}

const root = document.documentElement;

// A colour as the document reads it back once set ("#1f1f1f" becomes "rgb(31, 31, 31)").
function asPainted(colour: string): string {
  const probe = document.createElement('div');
  probe.style.backgroundColor = colour;
  return probe.style.backgroundColor;
}
const settings = () => useSettingsStore.getState();

beforeEach(() => {
  document.body.innerHTML = '<div id="boot-overlay"></div>';
});

afterEach(() => {
  removeHost();
  vi.unstubAllGlobals();
  settings().setTheme('light');
  settings().setLocale('zh-CN');
});

describe('main layout', () => {
  it('keeps exactly one theme class, following the system while the setting is "system"', () => {
    const setSystemDark = stubColourScheme(true);
    settings().setTheme('system');
    render(<MainLayout />);
    expect([...root.classList].filter((c) => c.startsWith('orvane-'))).toEqual(['orvane-dark']);
    expect(document.querySelector('.layout')?.classList.contains('orvane-dark')).toBe(true);

    setSystemDark(false);
    expect([...root.classList].filter((c) => c.startsWith('orvane-'))).toEqual(['orvane-light']);

    act(() => settings().setTheme('dark'));
    setSystemDark(false);
    expect(root.classList.contains('orvane-dark')).toBe(true);
    expect(root.style.colorScheme).toBe('dark');
  });

  it('repaints a first-frame background with the theme, but leaves a transparent one alone', () => {
    stubColourScheme(false);
    root.style.backgroundColor = FRAME_COLOURS.light;
    render(<MainLayout />);
    act(() => settings().setTheme('dark'));
    expect(root.style.backgroundColor).toBe(asPainted(FRAME_COLOURS.dark));
    expect(root.style.backgroundColor).not.toBe(asPainted(FRAME_COLOURS.light));

    root.style.backgroundColor = 'transparent';
    act(() => settings().setTheme('light'));
    expect(root.style.backgroundColor).toBe('transparent');
  });

  it('follows the locale in the document language and title', () => {
    stubColourScheme(false);
    render(<MainLayout />);
    expect(root.lang).toBe('zh-CN');
    act(() => settings().setLocale('ja-JP'));
    expect(root.lang).toBe('ja-JP');
    expect(document.title).toBe('Quillmere');
    expect(screen.getByRole('button', { name: '最小化' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '閉じる' })).toBeTruthy();
  });

  it('removes the boot overlay and announces the main window once, on the next task', async () => {
    stubColourScheme(false);
    installHost();
    const { calls } = stubIpc();
    const { rerender } = render(<MainLayout />);
    expect(document.getElementById('boot-overlay')).toBeNull();
    expect(calls.filter((c) => c.command === 'main_window_ready')).toHaveLength(0);
    await act(nextTask);
    rerender(<MainLayout />);
    await act(nextTask);
    expect(calls.filter((c) => c.command === 'main_window_ready')).toHaveLength(1);
  });

  it('mirrors the maximized state as a document class, asking again on every resize', async () => {
    stubColourScheme(false);
    installHost();
    let maximized = false;
    const answer: IpcAnswer = (call) => new Response(JSON.stringify(call.command === 'plugin:window|is_maximized' ? maximized : null));
    stubIpc(answer);
    render(<MainLayout />);
    await act(nextTask);
    expect(root.classList.contains('orvane-window-maximized')).toBe(false);

    maximized = true;
    await act(async () => {
      window.dispatchEvent(new Event('resize'));
      await nextTask();
    });
    expect(root.classList.contains('orvane-window-maximized')).toBe(true);

    maximized = false;
    await act(async () => {
      window.dispatchEvent(new Event('resize'));
      await nextTask();
    });
    expect(root.classList.contains('orvane-window-maximized')).toBe(false);
  });

  it('sends the titlebar buttons and drags to the window, swallowing failures', async () => {
    stubColourScheme(false);
    installHost();
    const { calls } = stubIpc(() => new Response('window not found', { status: 500 }));
    render(<MainLayout />);
    for (const name of ['最小化', '最大化', '关闭']) fireEvent.click(screen.getByRole('button', { name }));
    const titlebar = document.querySelector('.window-titlebar')!;
    fireEvent.mouseDown(titlebar, { button: 0, detail: 1 });
    fireEvent.mouseDown(titlebar, { button: 0, detail: 2 });
    fireEvent.mouseDown(titlebar, { button: 2, detail: 1 });
    fireEvent.mouseDown(screen.getByRole('button', { name: '关闭' }), { button: 0, detail: 1 });
    await act(nextTask);
    expect(calls.map((c) => c.command).filter((c) => c !== 'plugin:window|is_maximized' && c !== 'main_window_ready')).toEqual([
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
      'plugin:window|start_dragging',
      'plugin:window|toggle_maximize',
    ]);
    expect(screen.getByRole('button', { name: '关闭' }).classList.contains('window-titlebar__button--close')).toBe(true);
  });

  it('shows the pending announcements a second after the page is up, and once per installation', async () => {
    stubColourScheme(false);
    installHost();
    useSettingsStore.setState({ seenAnnouncementIds: ['skill-cover-styles'] });
    stubIpc((call) => new Response(JSON.stringify(call.command === 'plugin:app|version' ? '0.7.4' : null)));
    vi.useFakeTimers();
    try {
      const first = render(<MainLayout />);
      await act(() => vi.advanceTimersByTimeAsync(900));
      expect(screen.queryByRole('dialog')).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(200));
      // Only the campaign not seen yet; finishing it marks it seen.
      expect(screen.getByRole('dialog').textContent).toContain('一键截图导入技能');
      expect(screen.queryByText('技能卡片支持封面样式')).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: '我知道了' }));
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(settings().seenAnnouncementIds).toEqual(['skill-cover-styles', 'capture-shortcut']);
      first.unmount();

      render(<MainLayout />);
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(screen.queryByRole('dialog')).toBeNull();
    } finally {
      vi.useRealTimers();
      useSettingsStore.setState({ seenAnnouncementIds: [] });
    }
  });

  it('outside the desktop app renders without asking the window anything', async () => {
    stubColourScheme(false);
    const { calls } = stubIpc();
    render(<MainLayout />);
    window.dispatchEvent(new Event('resize'));
    await act(nextTask);
    expect(calls).toEqual([]);
    expect(document.querySelector('.layout.layout--unknown, .layout.layout--linux, .layout.layout--windows, .layout.layout--macos')).toBeTruthy();
    expect(document.querySelector('.main__surface .main__content .page')?.getAttribute('data-page')).toBe('personal-skills');
  });
});
