// Turns the service's error codes into sentences in the user's language. The service's own
// `message` is only the fallback: it is written for developers and in one language.

import { translate, type TranslationKey } from '../../i18n';
import type { Locale } from '../../stores';

const CODE_KEYS: Readonly<Record<string, TranslationKey>> = {
  MODERATION_REJECTED: 'cloudErrors.moderationRejected',
  MODERATION_PENDING: 'cloudErrors.moderationPending',
  SERVICE_UNAVAILABLE: 'cloudErrors.serviceUnavailable',
  BAD_GATEWAY: 'cloudErrors.badGateway',
  PAYLOAD_TOO_LARGE: 'cloudErrors.payloadTooLarge',
  WORKSPACE_NOT_VISIBLE: 'cloudErrors.workspaceNotVisible',
  VERSION_CONFLICT: 'cloudErrors.versionConflict',
  SLUG_CONFLICT: 'cloudErrors.slugConflict',
  INSUFFICIENT_STORAGE: 'cloudErrors.insufficientStorage',
  INTERNAL_ERROR: 'cloudErrors.internalError',
};

const LABEL_KEYS: Readonly<Record<string, TranslationKey>> = {
  pt_to_sites: 'moderationLabels.ptToSites',
  pt_by_recruitment: 'moderationLabels.ptByRecruitment',
  pt_to_contact: 'moderationLabels.ptToContact',
  ad_compliance: 'moderationLabels.adCompliance',
  pornographic_adult: 'moderationLabels.pornographicAdult',
  sexual_terms: 'moderationLabels.sexualTerms',
  sexual_suggestive: 'moderationLabels.sexualSuggestive',
  customized: 'moderationLabels.customized',
  political: 'moderationLabels.political',
  violent: 'moderationLabels.violent',
  contraband: 'moderationLabels.contraband',
  inappropriate: 'moderationLabels.inappropriate',
  religion: 'moderationLabels.religion',
};

const LABEL_PREFIXES = ['political_', 'violent_', 'contraband_', 'inappropriate_', 'religion_'];

export interface ErrorDetails {
  labels?: readonly string[];
  files?: readonly string[];
  count?: unknown;
  limit?: unknown;
  total?: unknown;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function formatByteSize(bytes: number): string {
  const units = ['B', 'KiB', 'MiB', 'GiB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = Number.isInteger(value) || value >= 10 ? String(Math.round(value)) : value.toFixed(1);
  return `${text} ${units[unit]}`;
}

const unique = <T>(items: readonly T[]) => [...new Set(items)];
const fullWidth = (locale: Locale) => locale === 'zh-CN' || locale === 'ja-JP';

function labelText(locale: Locale, label: string): string {
  const direct = Object.hasOwn(LABEL_KEYS, label) ? LABEL_KEYS[label] : undefined;
  if (direct) return translate(locale, direct);
  const prefix = LABEL_PREFIXES.find((p) => label.startsWith(p));
  const byPrefix = prefix ? LABEL_KEYS[prefix.slice(0, -1)] : undefined;
  return byPrefix ? translate(locale, byPrefix) : label;
}

function filesText(locale: Locale, files: readonly string[]): string {
  const first = files[0];
  if (first === undefined) return '';
  const name = first === 'metadata' ? translate(locale, 'cloudErrors.metadataFile') : first;
  if (files.length === 1) return name;
  const others = files.length - 1;
  switch (locale) {
    case 'zh-CN':
      return `${name} 等 ${files.length} 个文件`;
    case 'ja-JP':
      return `${name} 他 ${others} 件`;
    case 'ko-KR':
      return `${name} 외 ${others}개 파일`;
    default:
      return `${name} and ${others} more file${others > 1 ? 's' : ''}`;
  }
}

export function detailsSuffix(locale: Locale, labels: readonly string[], files: readonly string[]): string {
  const labelTexts = unique(unique(labels).map((label) => labelText(locale, label)));
  const parts = [labelTexts.join(fullWidth(locale) ? '、' : ', '), filesText(locale, files)].filter((part) => part !== '');
  if (parts.length === 0) return '';
  const inner = parts.join(' / ');
  return fullWidth(locale) ? `（${inner}）` : ` (${inner})`;
}

export function localizeErrorCode(locale: Locale, code: string | undefined, fallback: string, details: ErrorDetails = {}): string {
  if (!code) return fallback;
  const labels = details.labels ?? [];
  const files = details.files ?? [];
  if (code === 'MANIFEST_TOO_MANY_FILES') {
    return finite(details.limit) && finite(details.count)
      ? translate(locale, 'cloudErrors.manifestTooManyFilesDetailed', { count: details.count, limit: details.limit })
      : translate(locale, 'cloudErrors.manifestTooManyFiles');
  }
  if (code === 'MANIFEST_TOO_LARGE') {
    return finite(details.limit) && finite(details.total)
      ? translate(locale, 'cloudErrors.manifestTooLargeDetailed', { total: formatByteSize(details.total), limit: formatByteSize(details.limit) })
      : translate(locale, 'cloudErrors.manifestTooLarge');
  }
  if (code === 'MANIFEST_DISALLOWED_EXTENSIONS') {
    return translate(locale, 'cloudErrors.manifestDisallowedExtensions') + (files.length > 0 ? detailsSuffix(locale, [], files) : '');
  }
  const key = Object.hasOwn(CODE_KEYS, code) ? CODE_KEYS[code] : undefined;
  if (!key) return fallback;
  const text = translate(locale, key);
  return code === 'MODERATION_REJECTED' ? text + detailsSuffix(locale, labels, files) : text;
}
