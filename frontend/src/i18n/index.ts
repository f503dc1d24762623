// Dictionaries and locale. Importing this module also hands the current-locale translator to the
// bridge's failure-text rule, so failures it explains follow the user's language.

import { setCurrentLocaleTranslator } from '../bridge';
import { translateCurrent } from './translate';

setCurrentLocaleTranslator(translateCurrent);

export type { Dictionary, MessageKey } from './dictionaries/zh-CN';
export { chooseLocale, loadDictionary, loadStoredLocale, storedLocaleLoaded } from './loadDictionary';
export { LOCALES, DEFAULT_LOCALE, isLocale } from './locales';
export { translate, translateCurrent, currentLocale, interpolate, type TranslationKey, type TranslationValues } from './translate';
export { formatDateTime, formatTime, relativeTime } from './format';
export { compareNames, sortByName, lowerText, lowerIdentifier } from './collation';
export { useTranslation, type Translation } from './useTranslation';
