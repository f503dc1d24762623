// Dictionary lookup with "{word}" placeholders.

import { useSettingsStore, type Locale } from '../stores';
import { DICTIONARIES, type MessageKey } from './dictionaries';
import { DEFAULT_LOCALE, isLocale } from './locales';

// Keys can come from outside the fixed set (a role word the cloud service adds later), so any text
// is accepted; the fixed keys still autocomplete.
export type TranslationKey = MessageKey | (string & {});
export type TranslationValues = Readonly<Record<string, unknown>>;

const PLACEHOLDER = /\{(\w+)\}/g;

export function interpolate(text: string, values?: TranslationValues): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, word: string) => (Object.hasOwn(values, word) ? String(values[word]) : whole));
}

// An unknown locale (a value stored by some later version) reads as the default; a key missing
// from a translation falls back to the reference text, and an unknown key to the key itself, so a
// gap shows something recognisable instead of an empty label.
export function lookup(locale: Locale | string, key: TranslationKey): string {
  const dictionary: Record<string, string> = DICTIONARIES[isLocale(locale) ? locale : DEFAULT_LOCALE];
  const reference: Record<string, string> = DICTIONARIES[DEFAULT_LOCALE];
  if (Object.hasOwn(dictionary, key)) return dictionary[key] as string;
  if (Object.hasOwn(reference, key)) return reference[key] as string;
  return key;
}

export function translate(locale: Locale | string, key: TranslationKey, values?: TranslationValues): string {
  return interpolate(lookup(locale, key), values);
}

export function currentLocale(): Locale {
  const locale = useSettingsStore.getState().locale;
  return isLocale(locale) ? locale : DEFAULT_LOCALE;
}

// For code outside components: the locale is read at the moment of the call.
export function translateCurrent(key: TranslationKey, values?: TranslationValues): string {
  return translate(currentLocale(), key, values);
}
