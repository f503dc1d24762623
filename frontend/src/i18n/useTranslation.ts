// The current locale and the functions bound to it; re-created when the locale changes, so every
// component using them re-renders in the new language at once.

import { useMemo } from 'react';
import { useSettingsStore, type Locale } from '../stores';
import { formatDateTime, formatTime } from './format';
import { DEFAULT_LOCALE, isLocale } from './locales';
import { translate, type TranslationKey, type TranslationValues } from './translate';

export interface Translation {
  locale: Locale;
  t(key: TranslationKey, values?: TranslationValues): string;
  formatDateTime(value: Date | string | number): string;
  formatTime(value: Date | string | number): string;
}

export function useTranslation(): Translation {
  const stored = useSettingsStore((state) => state.locale);
  const locale = isLocale(stored) ? stored : DEFAULT_LOCALE;
  return useMemo(
    () => ({
      locale,
      t: (key, values) => translate(locale, key, values),
      formatDateTime: (value) => formatDateTime(locale, value),
      formatTime: (value) => formatTime(locale, value),
    }),
    [locale],
  );
}
