// Rows of the skill information dialog, their validation, and the display overrides a confirmed
// row writes to the library.

import { normalizeVersionText } from '../../cloud/upload';
import { defaultTone } from './cardModel';
import type { SkillGroup } from './records';
import { CATEGORY_TAGS, tagBySlug } from './tags';

export type InfoMode = 'claim' | 'upload' | 'submit';

export interface InfoRow {
  key: string;
  projectionName: string;
  projectionDescription: string | null;
  projectionVersion: string | null;
  projectionTags: string[];
  iconTone?: number | null;
  values: { displayName: string; displayDescription: string; tags: string[]; version: string };
}

export const NAME_LIMIT = 120;
export const DESCRIPTION_LIMIT = 2000;

export function versionIsValid(text: string): boolean {
  const trimmed = text.trim();
  const rest = /^[vV]/.test(trimmed) ? trimmed.slice(1) : trimmed;
  return /^\d+\.\d+\.\d+$/.test(rest);
}

export function tagsAreValid(tags: readonly string[]): boolean {
  if (new Set(tags).size !== tags.length) return false;
  const known = tags.map((slug) => tagBySlug(slug));
  if (known.some((tag) => !tag)) return false;
  const levelOne = known.filter((tag) => tag!.level === 1);
  const levelTwo = known.filter((tag) => tag!.level === 2);
  if (levelOne.length > 1 || levelTwo.length > 3) return false;
  if (levelTwo.length > 0 && levelOne.length === 0) return false;
  return levelTwo.every((tag) => tag!.parentSlug === levelOne[0]!.slug);
}

export type RowErrors = Partial<Record<'name' | 'description' | 'version' | 'tags', string>>;

export function rowErrors(row: InfoRow): RowErrors {
  const errors: RowErrors = {};
  const name = row.values.displayName.trim();
  if (name === '') errors.name = 'deviceSkills.ingestNameRequired';
  else if (name.length > NAME_LIMIT) errors.name = 'deviceSkills.ingestNameTooLong';
  if (row.values.displayDescription.length > DESCRIPTION_LIMIT) errors.description = 'deviceSkills.ingestDescriptionTooLong';
  if (!versionIsValid(row.values.version)) errors.version = 'deviceSkills.versionFormatError';
  if (!tagsAreValid(row.values.tags)) errors.tags = 'deviceSkills.ingestTagsInvalid';
  return errors;
}

export interface LibraryRowSource {
  id: string;
  title: string;
  description: string | null;
  version: string | null;
  tags: string[];
}

export function rowFromLibrary(source: LibraryRowSource): InfoRow {
  return {
    key: source.id,
    projectionName: source.title,
    projectionDescription: source.description,
    projectionVersion: source.version,
    projectionTags: [...source.tags],
    values: {
      displayName: source.title,
      displayDescription: source.description ?? '',
      tags: [...source.tags],
      version: normalizeVersionText(source.version),
    },
  };
}

// A skill the scan found outside the library, before it is claimed.
export function rowFromScanGroup(group: SkillGroup): InfoRow {
  return {
    key: group.id,
    projectionName: group.name,
    projectionDescription: group.description,
    projectionVersion: group.version,
    projectionTags: [],
    iconTone: defaultTone(group.contentHash || group.slug || group.id),
    values: {
      displayName: group.name,
      displayDescription: group.description ?? '',
      tags: [],
      version: normalizeVersionText(group.version),
    },
  };
}

// Every row takes the first row's values except its own name.
export function applyFirstRowToAll(rows: readonly InfoRow[]): InfoRow[] {
  const first = rows[0];
  if (!first) return [];
  return rows.map((row, index) =>
    index === 0 ? row : { ...row, values: { ...first.values, tags: [...first.values.tags], displayName: row.values.displayName } },
  );
}

export interface DisplayOverrides {
  displayName?: string;
  displayDescription?: string;
  displayVersion?: string;
  tags?: string[];
  iconTone?: number;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((item, i) => item === b[i]);

// Only what changed; with the prefill as the display value (uploads and submissions) the version
// is always written and tags only when they differ from what the row opened with.
export function displayOverrides(row: InfoRow, options: { prefillIsDisplayValue?: boolean; includeIconTone?: boolean } = {}): DisplayOverrides {
  const out: DisplayOverrides = {};
  const name = row.values.displayName.trim();
  if (name !== '' && name !== row.projectionName) out.displayName = name;
  const description = row.values.displayDescription.trim();
  if (description !== '' && description !== (row.projectionDescription ?? '')) out.displayDescription = description;
  const version = normalizeVersionText(row.values.version);
  if (options.prefillIsDisplayValue || version !== normalizeVersionText(row.projectionVersion)) out.displayVersion = version;
  if (options.prefillIsDisplayValue ? !sameList(row.values.tags, row.projectionTags) : row.values.tags.length > 0) out.tags = [...row.values.tags];
  if (options.includeIconTone && typeof row.iconTone === 'number') out.iconTone = row.iconTone;
  return out;
}

// Level one is single choice and replaces everything; level two is added in the order chosen.
export function toggleTag(current: readonly string[], slug: string): string[] {
  const tag = tagBySlug(slug);
  if (!tag) return [...current];
  if (tag.level === 1) return current[0] === slug ? [] : [slug];
  if (current.includes(slug)) return current.filter((s) => s !== slug);
  const levelTwo = current.filter((s) => tagBySlug(s)?.level === 2);
  if (levelTwo.length >= 3 || tagBySlug(current[0] ?? '')?.slug !== tag.parentSlug) return [...current];
  return [...current, slug];
}

export const LEVEL_ONE_TAGS = CATEGORY_TAGS.filter((tag) => tag.level === 1);
