// Dictionary lookup with "{word}" placeholders.

import { useSettingsStore, type Locale } from '../stores';
import type { Dictionary, MessageKey } from './dictionaries/zh-CN';
import { loadedDictionary, REFERENCE_DICTIONARY } from './loadDictionary';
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
// from a translation, or a language whose dictionary has not arrived yet, falls back to the
// reference text, and an unknown key to the key itself, so a gap shows something recognisable
// instead of an empty label.
export function lookup(locale: Locale | string, key: TranslationKey): string {
  return lookupIn(loadedDictionary(isLocale(locale) ? locale : DEFAULT_LOCALE), key);
}

// The same in a dictionary at hand (none: the language's texts have not arrived).
export function lookupIn(found: Dictionary | undefined, key: TranslationKey): string {
  const reference: Record<string, string> = REFERENCE_DICTIONARY;
  const dictionary: Record<string, string> = found ?? reference;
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
