// The one rule that turns any failure into the text a user sees. Back-end
// command errors are sentences meant for the log, often with paths in them,
// so they never reach the screen as such; errors raised in the page are shown
// only when they carry nothing sensitive.

import { DESKTOP_HOST_NAME } from './transport';

export type TranslateFn = (key: string, values?: Record<string, unknown>) => string;

export const FAILURE_TEXT_KEYS = {
  uploadPaused: 'errors.uploadPaused',
  skillDirMissing: 'errors.skillDirMissing',
  skillNotDirectory: 'errors.skillNotDirectory',
  skillLinkBroken: 'errors.skillLinkBroken',
  skillDirUnreadable: 'errors.skillDirUnreadable',
  network: 'errors.network',
  desktopOnly: 'errors.desktopOnly',
  timeout: 'errors.timeout',
} as const;

// Reference texts, used when the caller passes no translation function.
const ZH_CN: Record<string, string> = {
  'errors.uploadPaused': '技能上传已临时暂停，请稍后重试。',
  'errors.skillDirMissing': '技能目录已不存在，可能已被删除或移动。',
  'errors.skillNotDirectory': '技能路径不是目录，无法读取。',
  'errors.skillLinkBroken': '技能链接已失效，它指向的目录不存在。',
  'errors.skillDirUnreadable': '技能目录暂时无法读取，请检查权限或磁盘连接。',
  'errors.network': '无法连接云端服务，请检查网络后重试。',
  'errors.desktopOnly': '此功能仅在 Quillmere 桌面应用中可用，请在应用中打开。',
  'errors.timeout': '请求超时，请检查网络后重试。',
};

const zhCN: TranslateFn = (key) => ZH_CN[key] ?? key;

// Skill-folder failures the back end marks with a code prefix ("dir-missing:
// /path ...") are worth explaining to the user; the rest of such a text is not
// shown. These follow the user's language even when the caller passes no
// translation function, so the locale layer registers its translator here.
const FOLDER_CODES: Record<string, string> = {
  'dir-missing': FAILURE_TEXT_KEYS.skillDirMissing,
  'not-a-dir': FAILURE_TEXT_KEYS.skillNotDirectory,
  'link-broken': FAILURE_TEXT_KEYS.skillLinkBroken,
  'dir-unreadable': FAILURE_TEXT_KEYS.skillDirUnreadable,
};

let currentLocaleTranslate: TranslateFn = zhCN;

export function setCurrentLocaleTranslator(translate: TranslateFn | null): void {
  currentLocaleTranslate = translate ?? zhCN;
}

const SENSITIVE_PATTERNS: readonly RegExp[] = [
  /\b(?:api[_\- ]?key|access[_\- ]?token|refresh[_\- ]?token|secret[_\- ]?key)\b/,
  /\b(?:password|bearer)\b/,
  /private key|私钥|密钥/,
  /(?:^|[\s("'])\/(?:users|home|tmp|private|var|etc|opt|volumes)\//,
  // A lone drive letter: the boundary keeps "https://" from counting.
  /\b[a-z]:[\\/]./s,
  /file:\/\//,
];

// Also used by the error records, which must not carry what the screen would not show.
export function isSensitiveText(text: string): boolean {
  const lower = text.toLocaleLowerCase('zh-CN');
  return SENSITIVE_PATTERNS.some((pattern) => pattern.test(text) || pattern.test(lower));
}

const ABORT_PHRASES = ['fetch is aborted', 'signal is aborted', 'user aborted a request', 'request was aborted'];
const NETWORK_PHRASES = ['failed to fetch', 'load failed', 'networkerror'];
const TIMEOUT_PHRASES = ['timeout', 'timed out', '超时'];

function isErrorObject(error: unknown): error is { message: string; name?: unknown } {
  return typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string';
}

export function sanitizedFailureText(error: unknown, fallback: string, translate?: TranslateFn): string {
  console.warn('[orvane] sanitized failure:', error);

  const errorObject = isErrorObject(error);
  const message = typeof error === 'string' ? error.trim() : errorObject ? error.message.trim() : '';

  if (message.startsWith('BLOB_UPLOAD_DISABLED')) return (translate ?? zhCN)(FAILURE_TEXT_KEYS.uploadPaused);

  const code = /^([a-z-]+):/.exec(message)?.[1];
  const folderKey = code !== undefined && Object.hasOwn(FOLDER_CODES, code) ? FOLDER_CODES[code] : undefined;
  if (folderKey) return (translate ?? currentLocaleTranslate)(folderKey);

  if (typeof error === 'string') return fallback;

  const t = translate ?? zhCN;
  const lower = message.toLocaleLowerCase('zh-CN');
  if (SENSITIVE_PATTERNS.some((pattern) => pattern.test(lower))) return fallback;

  const aborted =
    (errorObject && error.name === 'AbortError') ||
    ABORT_PHRASES.some((phrase) => lower.includes(phrase)) ||
    /\boperation\s+(?:was|is)\s+aborted\b/.test(lower);
  if (aborted || NETWORK_PHRASES.some((phrase) => lower.includes(phrase))) return t(FAILURE_TEXT_KEYS.network);

  if (lower.includes("reading 'invoke'") || lower.includes(DESKTOP_HOST_NAME.toLowerCase())) {
    return t(FAILURE_TEXT_KEYS.desktopOnly);
  }
  if (TIMEOUT_PHRASES.some((phrase) => lower.includes(phrase))) return t(FAILURE_TEXT_KEYS.timeout);

  return message || fallback;
}
