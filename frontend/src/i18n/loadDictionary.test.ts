import { beforeEach, describe, expect, it, vi } from 'vitest';

// Each test imports the modules afresh: the shared set-up has fetched every dictionary already.
async function freshModules() {
  vi.resetModules();
  const stores = await import('../stores');
  const loader = await import('./loadDictionary');
  const { translate } = await import('./translate');
  return { ...loader, translate, settings: stores.useSettingsStore };
}

describe('dictionaries fetched on demand', () => {
  beforeEach(() => localStorage.clear());

  it('reads the reference texts for a language until its dictionary arrives', async () => {
    const { loadDictionary, loadedDictionary, translate } = await freshModules();
    expect(loadedDictionary('en-US')).toBeUndefined();
    expect(translate('en-US', 'windowTitlebar.close')).toBe('关闭');
    await loadDictionary('en-US');
    expect(translate('en-US', 'windowTitlebar.close')).toBe('Close');
    expect(loadedDictionary('ja-JP')).toBeUndefined();
  });

  it('switches the language only once its texts are there, and the last pick wins', async () => {
    const { chooseLocale, settings, translate } = await freshModules();
    const korean = chooseLocale('ko-KR');
    expect(settings.getState().locale).toBe('zh-CN');
    await korean;
    expect(settings.getState().locale).toBe('ko-KR');
    expect(translate('ko-KR', 'windowTitlebar.close')).not.toBe('关闭');

    // Japanese is still on its way when the reference language, already at hand, is picked.
    const japanese = chooseLocale('ja-JP');
    await chooseLocale('zh-CN');
    await japanese;
    expect(settings.getState().locale).toBe('zh-CN');
  });

  it('fetches the dictionary of a language set from elsewhere and of the stored one at start', async () => {
    localStorage.setItem('orvane-settings', JSON.stringify({ state: { locale: 'ja-JP' }, version: 0 }));
    const { loadStoredLocale, loadedDictionary, settings, storedLocaleLoaded } = await freshModules();
    expect(settings.getState().locale).toBe('ja-JP');
    expect(storedLocaleLoaded()).toBe(false);
    await loadStoredLocale();
    expect(storedLocaleLoaded()).toBe(true);

    settings.getState().setLocale('en-US');
    await vi.waitFor(() => expect(loadedDictionary('en-US')).toBeDefined());
  });
});
