// The local checks and derivations of an upload: manifest limits, SKILL.md front matter, slugs and
// version texts. They are pure so that the upload can be reasoned about without the service.

import { currentLocale, lowerIdentifier } from '../../i18n';
import { localizeErrorCode } from '../client/errorText';

export const MAX_MANIFEST_FILES = 2000;
export const DEFAULT_MAX_MANIFEST_BYTES = 268435456;
// Install and update refuse anything larger, so an upload must not produce it either.
export const INSTALLABLE_MAX_BYTES = 104857600;

const DISALLOWED_EXTENSIONS = new Set(
  (
    'zip zipx 7z rar tar gz tgz gzip bz2 tbz2 tbz xz txz zst tzst lz lzma lzo cab arj iso dmg ace z ' +
    'exe msi app deb rpm apk ipa jar war ear bin dll so dylib o a wasm pyc pyo class'
  ).split(' '),
);

export type ManifestLimitCode = 'MANIFEST_TOO_MANY_FILES' | 'MANIFEST_TOO_LARGE' | 'MANIFEST_DISALLOWED_EXTENSIONS';

export class ManifestLimitError extends Error {
  readonly code: ManifestLimitCode;
  readonly details: { count?: number; limit?: number; total?: number; files?: string[] };
  readonly files: string[] | undefined;
  readonly count: number | undefined;
  readonly limit: number | undefined;
  readonly total: number | undefined;

  constructor(code: ManifestLimitCode, details: { count?: number; limit?: number; total?: number; files?: string[] }) {
    super(localizeErrorCode(currentLocale(), code, code, details));
    this.name = 'ManifestLimitError';
    this.code = code;
    this.details = details;
    this.files = details.files;
    this.count = details.count;
    this.limit = details.limit;
    this.total = details.total;
  }
}

export function fileExtension(path: string): string | null {
  const segments = path.split(/[/\\]/);
  const last = segments[segments.length - 1] ?? '';
  const dot = last.lastIndexOf('.');
  if (dot < 0 || dot === last.length - 1) return null;
  return lowerIdentifier(last.slice(dot + 1));
}

export function effectiveManifestLimit(runtimeMax: number | undefined): number {
  const configured = typeof runtimeMax === 'number' && runtimeMax > 0 ? runtimeMax : DEFAULT_MAX_MANIFEST_BYTES;
  return Math.min(configured, INSTALLABLE_MAX_BYTES);
}

export function checkManifestLimits(manifest: { totalSize: number; files: readonly { path: string }[] }, runtimeMax: number | undefined): void {
  const count = manifest.files.length;
  if (count > MAX_MANIFEST_FILES) throw new ManifestLimitError('MANIFEST_TOO_MANY_FILES', { count, limit: MAX_MANIFEST_FILES });
  const limit = effectiveManifestLimit(runtimeMax);
  if (manifest.totalSize > limit) throw new ManifestLimitError('MANIFEST_TOO_LARGE', { total: manifest.totalSize, limit });
  const refused = manifest.files
    .map((file) => file.path)
    .filter((path) => {
      const extension = fileExtension(path);
      return extension !== null && DISALLOWED_EXTENSIONS.has(extension);
    })
    .sort();
  if (refused.length > 0) throw new ManifestLimitError('MANIFEST_DISALLOWED_EXTENSIONS', { files: refused });
}

export interface FrontMatter {
  icon: string | null;
  slug: string | null;
}

function unquote(value: string): string {
  let text = value.trim();
  if (/^["']/.test(text)) text = text.slice(1);
  if (/["']$/.test(text)) text = text.slice(0, -1);
  return text.trim();
}

// Only the keys an upload needs; anything malformed reads as no front matter.
export function parseFrontMatter(text: string): FrontMatter {
  const found: FrontMatter = { icon: null, slug: null };
  const lines = text.split('\n').map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
  if ((lines[0] ?? '').trim() !== '---') return found;
  for (const line of lines.slice(1)) {
    if (line.trim() === '---') break;
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = lowerIdentifier(line.slice(0, colon).trim());
    if (key !== 'icon' && key !== 'slug') continue;
    const value = unquote(line.slice(colon + 1));
    found[key] = value === '' ? null : value;
  }
  return found;
}

export function skillMdPath(files: readonly { path: string }[]): string | null {
  const match = files.find((file) => {
    const lower = lowerIdentifier(file.path);
    return lower === 'skill.md' || lower.endsWith('/skill.md') || lower.endsWith('\\skill.md');
  });
  return match ? match.path : null;
}

const WINDOWS_RESERVED = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])$/;

function slugify(name: string, keepDotAndUnderscore: boolean): string {
  const lowered = lowerIdentifier(name.normalize('NFKD'));
  const replaced = lowered.replace(keepDotAndUnderscore ? /[^a-z0-9._]+/g : /[^a-z0-9]+/g, '-');
  return replaced.replace(/^[.-]+/, '').replace(/[.-]+$/, '');
}

export function deriveSlug(name: string, suffixSource: string): string {
  let derived = slugify(name, true);
  if (WINDOWS_RESERVED.test(derived.split('.')[0] ?? '')) derived = slugify(name, false);
  return `${derived === '' ? 'skill' : derived}-${suffixSource.slice(0, 8)}`;
}

export function slugSeed(frontMatterSlug: string | null, name: string, claimSlugSeed: string | null | undefined, contentHash: string) {
  if (frontMatterSlug) return frontMatterSlug;
  return deriveSlug(name, claimSlugSeed ? claimSlugSeed : contentHash);
}

export function uniqueSlug(seed: string, taken: Iterable<string>, contentHash: string): string {
  const used = new Set(taken);
  if (!used.has(seed)) return seed;
  const suffix = `-${contentHash === '' ? 'new' : contentHash.slice(0, 8)}`;
  const base = seed.endsWith(suffix) ? seed : seed + suffix;
  if (!used.has(base)) return base;
  for (let counter = 2; ; counter += 1) {
    const candidate = `${base}-${counter}`;
    if (!used.has(candidate)) return candidate;
  }
}

// A skill left behind by an earlier upload that never reached a version, under the same seed.
export function isPlaceholderSlug(slug: string, seed: string): boolean {
  if (slug === seed) return true;
  if (!slug.startsWith(`${seed}-`)) return false;
  const rest = slug.slice(seed.length + 1);
  return /^[0-9a-f]{8}$/i.test(rest) || /^new(-\d+)*$/.test(rest) || /^\d+(-\d+)*$/.test(rest);
}

export function pickPlaceholder<T extends { slug: string; lifecycleStatus: string; latestVersionId: string | null }>(
  skills: readonly T[],
  seed: string,
): T | null {
  const fits = skills.filter((s) => s.lifecycleStatus === 'active' && s.latestVersionId === null && isPlaceholderSlug(s.slug, seed));
  fits.sort((a, b) => a.slug.length - b.slug.length || (a.slug < b.slug ? -1 : a.slug > b.slug ? 1 : 0));
  return fits[0] ?? null;
}

export function normalizeVersionText(text: string | null | undefined): string {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return '1.0.0';
  const rest = /^[vV]/.test(trimmed) ? trimmed.slice(1) : trimmed;
  return /^\d+\.\d+\.\d+$/.test(rest) ? rest : '1.0.0';
}

export function normalizedName(name: string): string {
  return lowerIdentifier(name.normalize('NFKC').trim());
}
