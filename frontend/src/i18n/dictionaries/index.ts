// The four dictionaries by locale. Feature pieces are merged into the general keys here, so a
// lookup never needs to know which piece a key came from.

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
