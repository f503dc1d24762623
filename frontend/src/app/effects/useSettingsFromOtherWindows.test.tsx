import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SETTINGS_KEY, useSettingsStore } from '../../stores';
import { useSettingsFromOtherWindows } from './useSettingsFromOtherWindows';

// What the other window's store writes: the persisted fields under the settings key.
function writtenByTheOtherWindow(change: Record<string, unknown>) {
  const stored = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? '{"state":{},"version":0}') as { state: Record<string, unknown>; version: number };
  stored.state = { ...stored.state, ...change };
  const text = JSON.stringify(stored);
  localStorage.setItem(SETTINGS_KEY, text);
  return text;
}

afterEach(() => {
  useSettingsStore.setState({ theme: 'light', lastImportWorkspaceId: null });
  localStorage.clear();
});

describe('settings written by the other window', () => {
  it('are taken in at once, and only for the settings key', async () => {
    useSettingsStore.getState().setTheme('light');
    const { unmount } = renderHook(() => useSettingsFromOtherWindows());
    const text = writtenByTheOtherWindow({ theme: 'dark', lastImportWorkspaceId: 'ws-team' });
    window.dispatchEvent(new StorageEvent('storage', { key: 'unrelated', newValue: '1', storageArea: localStorage }));
    await Promise.resolve();
    expect(useSettingsStore.getState().theme).toBe('light');
    window.dispatchEvent(new StorageEvent('storage', { key: SETTINGS_KEY, newValue: text, storageArea: localStorage }));
    await vi.waitFor(() => expect(useSettingsStore.getState().theme).toBe('dark'));
    expect(useSettingsStore.getState().lastImportWorkspaceId).toBe('ws-team');
    unmount();
  });
});
