// What the signed-in user may do in a space, which skills carry the "new version" badge, and the
// tag filter of the team page.

import type { CatalogEntry, CloudWorkspace } from '../../cloud';
import { CATEGORY_TAGS, tagBySlug, tagLabel } from '../../i18n/categoryTags';

type WorkspaceLike = Pick<CloudWorkspace, 'role' | 'workspaceType'> | null | undefined;

const managesMembers = (role: string | undefined) => role === 'owner' || role === 'admin';

export interface SpaceAbilities {
  manageMembers: boolean;
  importSkills: boolean;
  shareAndTry: boolean;
  editInfo: boolean;
  leave: boolean;
}

// The service may add roles later: an unknown role is treated like the least trusted one it
// resembles, never as a manager.
export function spaceAbilities(workspace: WorkspaceLike): SpaceAbilities {
  const role = workspace?.role as string | undefined;
  const hasRole = typeof role === 'string' && role !== '';
  return {
    manageMembers: managesMembers(role),
    importSkills: !!workspace && role !== 'viewer',
    shareAndTry: !(workspace?.workspaceType === 'creator' && role === 'viewer'),
    editInfo: hasRole && role !== 'viewer',
    leave: !!workspace && hasRole && role !== 'owner',
  };
}

export function canRemoveSkill(workspace: WorkspaceLike, entry: CatalogEntry, userId: string | null | undefined): boolean {
  if (managesMembers(workspace?.role)) return true;
  return !!userId && entry.skill.createdByUserId === userId;
}

// Some device still holds an installed version other than the latest one.
export function hasNewerVersion(entry: CatalogEntry): boolean {
  const latest = entry.latestVersion?.id;
  if (!latest) return false;
  return entry.installations.some((i) => i.status === 'installed' && i.installedVersionId !== null && i.installedVersionId !== latest);
}

export const ALL_TAGS = '';
export const UNCATEGORIZED = '__uncategorized__';

// The level-one tag a slug belongs to: itself, or its parent for a level-two tag.
function levelOneOf(slug: string): string | null {
  const tag = tagBySlug(slug);
  if (!tag) return null;
  return tag.level === 1 ? tag.slug : tag.parentSlug;
}

export interface TagOption {
  value: string;
  label: string;
}

export function tagFilterOptions(entries: readonly CatalogEntry[], locale: string, labels: { all: string; uncategorized: string }): TagOption[] {
  const used = new Set<string>();
  let untagged = false;
  for (const entry of entries) {
    if (entry.skill.tags.length === 0) untagged = true;
    for (const slug of entry.skill.tags) {
      const top = levelOneOf(slug);
      if (top) used.add(top);
    }
  }
  const options: TagOption[] = [{ value: ALL_TAGS, label: labels.all }];
  for (const tag of CATEGORY_TAGS) {
    if (tag.level === 1 && used.has(tag.slug)) options.push({ value: tag.slug, label: tagLabel(tag.slug, locale) });
  }
  if (untagged) options.push({ value: UNCATEGORIZED, label: labels.uncategorized });
  return options;
}

export function filterByTag(entries: readonly CatalogEntry[], filter: string): readonly CatalogEntry[] {
  if (filter === ALL_TAGS) return entries;
  if (filter === UNCATEGORIZED) return entries.filter((e) => e.skill.tags.length === 0);
  return entries.filter((e) => e.skill.tags.some((slug) => levelOneOf(slug) === filter));
}
