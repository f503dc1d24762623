import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../../bridge/testHost';
import { resetCloudClientForTests } from '../../cloud/client/request';
import { jsonAnswer, stubService, type SentRequest } from '../../cloud/client/testService';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { ToastProvider } from '../../ui';
import { ShortcutSettings } from './ShortcutSettings';

const calls: Array<{ command: string; body: unknown }> = [];

function desktop(answer: (command: string) => Response) {
  installHost();
  stubService((request: SentRequest) => {
    const command = decodeURIComponent(request.url.replace('ipc://localhost/', ''));
    calls.push({ command, body: request.body });
    return answer(command);
  });
}

const renderCards = () =>
  render(
    <ToastProvider>
      <ShortcutSettings />
    </ToastProvider>,
  );

const captureField = () => screen.getByLabelText('截图采集');

beforeEach(() => {
  calls.length = 0;
  resetCloudClientForTests();
  useSettingsStore.setState({ locale: 'zh-CN', captureShortcut: null, linkShortcut: 'Ctrl+Alt+L' });
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('shortcut recorder', () => {
  it('shows the stored value, or the default when none was recorded', () => {
    desktop(() => jsonAnswer(null));
    renderCards();
    expect((captureField() as HTMLInputElement).value).toBe('Alt + X');
    expect((screen.getByLabelText('链接采集') as HTMLInputElement).value).toBe('Ctrl + Alt + L');
  });

  it('stores a combination the back end registered and says so', async () => {
    desktop(() => jsonAnswer(null));
    renderCards();
    fireEvent.click(captureField());
    expect(screen.getByText('请按下新的快捷键组合')).toBeTruthy();
    // A modifier alone keeps recording.
    fireEvent.keyDown(window, { key: 'Shift', code: 'ShiftLeft', shiftKey: true });
    expect(calls).toEqual([]);
    await act(async () => {
      fireEvent.keyDown(window, { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true });
    });
    expect(calls.map((c) => c.command)).toEqual(['set_capture_shortcut']);
    expect(JSON.parse(String(calls[0]!.body))).toEqual({ shortcut: 'Ctrl+Shift+K' });
    expect(await screen.findByText('快捷键已更新。')).toBeTruthy();
    expect(useSettingsStore.getState().captureShortcut).toBe('Ctrl+Shift+K');
    expect((captureField() as HTMLInputElement).value).toBe('Ctrl + Shift + K');
  });

  it('keeps the old value when the combination cannot be registered', async () => {
    desktop(() => jsonAnswer('shortcut taken', 500));
    renderCards();
    fireEvent.click(captureField());
    await act(async () => {
      fireEvent.keyDown(window, { key: 'J', code: 'KeyJ', altKey: true });
    });
    expect(await screen.findByText('快捷键注册失败，可能已被其他应用占用，请换一个组合。')).toBeTruthy();
    expect(useSettingsStore.getState().captureShortcut).toBeNull();
    expect((captureField() as HTMLInputElement).value).toBe('Alt + X');
  });

  it('ends recording without a change on Escape or a click elsewhere', () => {
    desktop(() => jsonAnswer(null));
    renderCards();
    fireEvent.click(captureField());
    fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    expect(screen.queryByText('请按下新的快捷键组合')).toBeNull();
    fireEvent.click(captureField());
    fireEvent.mouseDown(document.body);
    expect(screen.queryByText('请按下新的快捷键组合')).toBeNull();
    expect(calls).toEqual([]);
  });
});
