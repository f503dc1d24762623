// The four dictionaries by locale, for the checks across languages (the page itself fetches every
// one but the reference when its language is wanted: loadDictionary.ts). Feature pieces are merged
// into the general keys in each language's file, so a lookup never needs to know which piece a key
// came from.

import type { Locale } from '../../stores';
import { enUS } from './en-US';
import { jaJP } from './ja-JP';
import { koKR } from './ko-KR';
import { zhCN, type Dictionary } from './zh-CN';

export type { Dictionary, MessageKey } from './zh-CN';

export const DICTIONARIES: Readonly<Record<Locale, Dictionary>> = {
  'zh-CN': zhCN,
  'en-US': enUS,
  'ja-JP': jaJP,
  'ko-KR': koKR,
};
