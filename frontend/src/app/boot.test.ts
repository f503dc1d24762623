import { afterEach, describe, expect, it, vi } from 'vitest';
import { isQuickImportWindow, removeBootOverlay, reportMainWindowReady } from './boot';

function setHost(windowLabel: string | undefined) {
  if (windowLabel === undefined) {
    delete (window as { __QUILLMERE__?: unknown }).__QUILLMERE__;
    return;
  }
  window.__QUILLMERE__ = { windowLabel: windowLabel as 'main', desktop: true, pending: [], onEvent: null, deliver() {} };
}

afterEach(() => {
  setHost(undefined);
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

describe('boot', () => {
  it.each([
    ['quick-import', true],
    ['main', false],
  ])('window %s is the quick-import window: %s', (label, expected) => {
    setHost(label);
    expect(isQuickImportWindow()).toBe(expected);
  });

  it('removes the overlay once, and tolerates its absence', () => {
    document.body.innerHTML = '<div id="root"></div><div id="boot-overlay"></div>';
    removeBootOverlay();
    expect(document.getElementById('boot-overlay')).toBeNull();
    expect(() => removeBootOverlay()).not.toThrow();
  });

  it('tells the back end that main is ready, only from main on the desktop', async () => {
    const fetchMock = vi.fn(async () => new Response('null', { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const run = (fn: () => void) => fn();
    setHost(undefined);
    reportMainWindowReady(run);
    setHost('quick-import');
    reportMainWindowReady(run);
    expect(fetchMock).not.toHaveBeenCalled();
    setHost('main');
    reportMainWindowReady(run);
    await Promise.resolve();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(String((fetchMock.mock.calls[0] as unknown[])[0])).toBe('ipc://localhost/main_window_ready');
  });
});
