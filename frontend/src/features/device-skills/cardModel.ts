// The device page's pieces of the skill card: tones, weights and keys of page records. The
// generic card pieces live in the component kit and the agent names with the texts.

import { agentDisplayName } from '../../i18n/agentNames';
import { storedOrDefaultTone } from '../../ui/iconTone';
import {
  clampTone,
  columnCount,
  COLUMN_GAP,
  COLUMN_WIDTH,
  coverWeight,
  glyphOf,
  placeInColumns,
  rememberDecoded,
  wasDecoded,
} from '../../ui/skillCardModel';
import type { IconCandidate } from '../../cloud/media';
import { libraryFolder, type PageRecord } from './records';

export { agentDisplayName, clampTone, columnCount, COLUMN_GAP, COLUMN_WIDTH, glyphOf, placeInColumns, rememberDecoded, wasDecoded };

export function recordTone(record: PageRecord): number {
  return storedOrDefaultTone(record.library?.iconTone, record.skill.contentHash, record.skill.slug, record.skill.id);
}

export function recordWeight(record: PageRecord): number {
  return coverWeight(record.library?.coverBlobRef, record.library?.displayStyle);
}

// Card keys: the folder name, else slug, else id; records that share one fall back to their ids.
export function recordKeys(records: readonly PageRecord[]): string[] {
  const keyOf = (record: PageRecord) => {
    const rel = record.library?.relPath;
    const last = rel ? rel.split(/[\\/]/).filter(Boolean).pop() : undefined;
    return last || record.skill.slug || record.skill.id;
  };
  const keys = records.map(keyOf);
  const counts = new Map<string, number>();
  for (const key of keys) counts.set(key, (counts.get(key) ?? 0) + 1);
  return keys.map((key, index) => ((counts.get(key) ?? 0) > 1 ? (records[index]?.skill.id ?? key) : key));
}

// The icons a card may show, in order: the library's own, then the cloud skill's.
export function iconCandidates(record: PageRecord, cloudIcon: string | null): IconCandidate[] {
  const library = record.library;
  const ids = { workspaceId: library?.workspaceId ?? null, skillId: library?.cloudSkillId ?? null };
  const own: IconCandidate = {
    icon: record.skill.icon,
    iconSource: library?.displayIconSource === 'author' || library?.displayIconSource === 'custom' ? library.displayIconSource : null,
    declaredIcon: library?.declaredIcon ?? null,
    rootPath: libraryFolder(record),
    ...ids,
  };
  return cloudIcon ? [own, { icon: cloudIcon, ...ids }] : [own];
}
