// The current locale and the functions bound to it; re-created when the locale changes, so every
// component using them re-renders in the new language at once.

import { useMemo } from 'react';
import { useSettingsStore, type Locale } from '../stores';
import { formatDateTime, formatTime } from './format';
import { useLoadedDictionaries } from './loadDictionary';
import { DEFAULT_LOCALE, isLocale } from './locales';
import { interpolate, lookupIn, type TranslationKey, type TranslationValues } from './translate';

export interface Translation {
  locale: Locale;
  t(key: TranslationKey, values?: TranslationValues): string;
  formatDateTime(value: Date | string | number): string;
  formatTime(value: Date | string | number): string;
}

export function useTranslation(): Translation {
  const stored = useSettingsStore((state) => state.locale);
  const locale = isLocale(stored) ? stored : DEFAULT_LOCALE;
  // Bound again when the language's dictionary arrives, which may be after the locale changed.
  const dictionary = useLoadedDictionaries((state) => state.dictionaries[locale]);
  return useMemo(
    () => ({
      locale,
      t: (key, values) => interpolate(lookupIn(dictionary, key), values),
      formatDateTime: (value) => formatDateTime(locale, value),
      formatTime: (value) => formatTime(locale, value),
    }),
    [locale, dictionary],
  );
}
