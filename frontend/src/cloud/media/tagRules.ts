// The rules of a skill's category tags and the shapes of its presentation, shared by every dialog
// that edits them.

import { CATEGORY_TAGS, tagBySlug } from '../../i18n/categoryTags';
import type { IconManifest, CloudFileReader } from './media';

export type DisplayStyle = 'icon' | 'cover';

// Where a skill's icon may be found: the skill folder, its cloud skill and its declared icon.
export interface IconContext {
  rootPath: string | null;
  workspaceId: string | null;
  skillId: string | null;
  declaredIcon: string | null;
  // A cloud skill's latest files, for an icon path inside the skill when there is no local folder.
  manifest?: IconManifest | null;
  fileReader?: CloudFileReader | null;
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
