// The reference dictionary comes with the page; the other languages' dictionaries are fetched when
// their language is first wanted, so a start evaluates the texts of one language instead of four.

import { create } from 'zustand';
import { useSettingsStore, type Locale } from '../stores';
import { zhCN, type Dictionary } from './dictionaries/zh-CN';
import { DEFAULT_LOCALE, isLocale } from './locales';

const FETCH: Readonly<Record<Exclude<Locale, 'zh-CN'>, () => Promise<Dictionary>>> = {
  'en-US': async () => (await import('./dictionaries/en-US')).enUS,
  'ja-JP': async () => (await import('./dictionaries/ja-JP')).jaJP,
  'ko-KR': async () => (await import('./dictionaries/ko-KR')).koKR,
};

export const REFERENCE_DICTIONARY: Dictionary = zhCN;

// The dictionaries at hand by locale; components re-render in a language once its texts arrive.
export const useLoadedDictionaries = create<{ dictionaries: Partial<Record<Locale, Dictionary>> }>(() => ({
  dictionaries: { [DEFAULT_LOCALE]: REFERENCE_DICTIONARY },
}));
const pending = new Map<Locale, Promise<void>>();

export function loadedDictionary(locale: Locale): Dictionary | undefined {
  return useLoadedDictionaries.getState().dictionaries[locale];
}

// Never rejects: a dictionary that cannot be fetched leaves its language showing the reference
// texts, and the next time the language is wanted it is asked for again.
export function loadDictionary(locale: Locale): Promise<void> {
  const fetchDictionary = locale === 'zh-CN' ? undefined : FETCH[locale];
  if (!fetchDictionary || loadedDictionary(locale)) return Promise.resolve();
  const waiting = pending.get(locale);
  if (waiting) return waiting;
  const request = fetchDictionary()
    .then((dictionary) => {
      useLoadedDictionaries.setState((state) => ({ dictionaries: { ...state.dictionaries, [locale]: dictionary } }));
    })
    .catch(() => {
      /* the reference texts stand in */
    })
    .finally(() => pending.delete(locale));
  pending.set(locale, request);
  return request;
}

// The stored language's dictionary: the page renders once it is there, so that a start in another
// language never shows its first frame in the reference language.
export function loadStoredLocale(): Promise<void> {
  const stored = useSettingsStore.getState().locale;
  return loadDictionary(isLocale(stored) ? stored : DEFAULT_LOCALE);
}

export function storedLocaleLoaded(): boolean {
  const stored = useSettingsStore.getState().locale;
  return !isLocale(stored) || loadedDictionary(stored) !== undefined;
}

let chosen: Locale | null = null;

// A language picked by the user takes effect once its texts are there, so the page switches from
// one language straight to the other; of several picks in quick succession the last one wins.
export function chooseLocale(locale: Locale): Promise<void> {
  chosen = locale;
  const apply = () => {
    if (chosen === locale) useSettingsStore.getState().setLocale(locale);
  };
  if (loadedDictionary(locale)) {
    apply();
    return Promise.resolve();
  }
  return loadDictionary(locale).then(apply);
}

// A language set some other way (the other window's settings taken in) fetches its texts too.
useSettingsStore.subscribe((state, previous) => {
  if (state.locale !== previous.locale && isLocale(state.locale)) void loadDictionary(state.locale);
});
