// Rows of the skill information dialog, their validation, and the display overrides a confirmed
// row writes to the library.

import { normalizeVersionText } from '../../cloud/upload';
import { tagsAreValid, type DisplayStyle, type IconContext } from '../../cloud/media';
import { primaryPath } from '../../stores';
import { defaultTone } from '../../ui';
import type { SkillGroup } from './records';

export { LEVEL_ONE_TAGS, tagsAreValid, toggleTag, type DisplayStyle, type IconContext } from '../../cloud/media';

export type InfoMode = 'claim' | 'upload' | 'submit' | 'edit';

export interface InfoRowValues {
  displayName: string;
  displayDescription: string;
  tags: string[];
  version: string;
  // A custom icon chosen for the skill, a cover reference and the style shown on cards.
  icon?: string | null;
  coverBlobRef?: string | null;
  coverStyle?: DisplayStyle;
}

export interface InfoRow {
  key: string;
  projectionName: string;
  projectionDescription: string | null;
  projectionVersion: string | null;
  projectionTags: string[];
  authorIcon?: string | null;
  iconContext?: IconContext;
  iconTone?: number | null;
  iconTouched?: boolean;
  coverTouched?: boolean;
  coverPrefill?: string | null;
  values: InfoRowValues;
}

export const NAME_LIMIT = 120;
export const DESCRIPTION_LIMIT = 2000;

export function versionIsValid(text: string): boolean {
  const trimmed = text.trim();
  const rest = /^[vV]/.test(trimmed) ? trimmed.slice(1) : trimmed;
  return /^\d+\.\d+\.\d+$/.test(rest);
}

export type RowErrors = Partial<Record<'name' | 'description' | 'version' | 'tags' | 'cover', string>>;

export function rowErrors(row: InfoRow): RowErrors {
  const errors: RowErrors = {};
  const name = row.values.displayName.trim();
  if (name === '') errors.name = 'deviceSkills.ingestNameRequired';
  else if (name.length > NAME_LIMIT) errors.name = 'deviceSkills.ingestNameTooLong';
  if (row.values.displayDescription.length > DESCRIPTION_LIMIT) errors.description = 'deviceSkills.ingestDescriptionTooLong';
  if (!versionIsValid(row.values.version)) errors.version = 'deviceSkills.versionFormatError';
  if (!tagsAreValid(row.values.tags)) errors.tags = 'deviceSkills.ingestTagsInvalid';
  if (row.values.coverStyle === 'cover' && !row.values.coverBlobRef) errors.cover = 'deviceSkills.ingestCoverRequired';
  return errors;
}

export interface LibraryRowSource {
  id: string;
  title: string;
  description: string | null;
  version: string | null;
  tags: string[];
  icon?: string | null;
  iconSource?: string | null;
  coverBlobRef?: string | null;
  displayStyle?: string | null;
  iconTone?: number | null;
  iconContext?: IconContext;
}

export function rowFromLibrary(source: LibraryRowSource): InfoRow {
  const custom = source.iconSource === 'custom';
  const cover = source.coverBlobRef ?? null;
  const style: DisplayStyle = source.displayStyle === 'cover' || source.displayStyle === 'icon' ? source.displayStyle : cover ? 'cover' : 'icon';
  return {
    key: source.id,
    projectionName: source.title,
    projectionDescription: source.description,
    projectionVersion: source.version,
    projectionTags: [...source.tags],
    authorIcon: custom ? null : (source.icon ?? null),
    iconContext: source.iconContext ?? { rootPath: null, workspaceId: null, skillId: null, declaredIcon: null },
    iconTone: source.iconTone ?? null,
    iconTouched: custom,
    coverTouched: false,
    coverPrefill: cover,
    values: {
      displayName: source.title,
      displayDescription: source.description ?? '',
      tags: [...source.tags],
      version: normalizeVersionText(source.version),
      icon: custom ? (source.icon ?? null) : null,
      coverBlobRef: cover,
      coverStyle: style,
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
    authorIcon: group.icon,
    iconContext: { rootPath: primaryPath(group), workspaceId: null, skillId: null, declaredIcon: null },
    iconTone: defaultTone(group.contentHash || group.slug || group.id),
    iconTouched: false,
    coverTouched: false,
    coverPrefill: null,
    values: {
      displayName: group.name,
      displayDescription: group.description ?? '',
      tags: [],
      version: normalizeVersionText(group.version),
      icon: null,
      coverBlobRef: null,
      coverStyle: 'icon',
    },
  };
}

// Every row takes the first row's values except its own name, and what the first row touched.
export function applyFirstRowToAll(rows: readonly InfoRow[]): InfoRow[] {
  const first = rows[0];
  if (!first) return [];
  return rows.map((row, index) =>
    index === 0
      ? row
      : {
          ...row,
          iconTouched: Boolean(row.iconTouched || first.iconTouched),
          coverTouched: Boolean(row.coverTouched || first.coverTouched),
          values: { ...first.values, tags: [...first.values.tags], displayName: row.values.displayName },
        },
  );
}

export interface DisplayOverrides {
  displayName?: string;
  displayDescription?: string;
  displayVersion?: string;
  tags?: string[];
  icon?: string;
  coverBlobRef?: string;
  displayStyle?: DisplayStyle;
  iconTone?: number;
}

// An edit of the icon-and-cover field: choosing an icon switches to the icon style and counts as a
// change of both icon and cover; a style or cover change counts as a cover change.
export function applyMediaChange(row: InfoRow, change: { icon?: string | null; coverBlobRef?: string | null; coverStyle?: DisplayStyle }): InfoRow {
  if ('icon' in change) {
    return { ...row, iconTouched: true, coverTouched: true, values: { ...row.values, icon: change.icon ?? null, coverStyle: 'icon' } };
  }
  return { ...row, coverTouched: true, values: { ...row.values, ...change } };
}

export const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((item, i) => item === b[i]);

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
  if (row.iconTouched && row.values.icon) out.icon = row.values.icon;
  if (row.coverTouched && row.values.coverBlobRef) out.coverBlobRef = row.values.coverBlobRef;
  if (row.coverTouched) out.displayStyle = row.values.coverStyle ?? 'icon';
  if (options.includeIconTone && typeof row.iconTone === 'number') out.iconTone = row.iconTone;
  return out;
}
