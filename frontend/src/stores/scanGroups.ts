// Scanned folders grouped into skills: one group per skill, however many agent or project folders
// hold a copy of it. The device page and the sidebar counts both read these groups.

import type { ScannedSkill, ScannedSkillSource } from '../bridge';

export interface SkillObservation {
  path: string;
  contentHash: string | null;
  directoryHash: string | null;
  agentToolType: string;
  projectRoot: string | null;
  createdAt: number | null;
  modifiedAt: number | null;
}

export interface ScanGroup {
  id: string;
  slug: string | null;
  contentHash: string | null;
  directoryHash: string | null;
  createdAt: number | null;
  modifiedAt: number | null;
  name: string;
  icon: string | null;
  description: string | null;
  version: string | null;
  paths: string[];
  observations: SkillObservation[];
  agentToolTypes: string[];
  sources: ScannedSkillSource[];
  projectRoots: string[];
}

const collator = new Intl.Collator('zh-CN');

// Backslashes become slashes and trailing slashes go, so one folder written two ways keys the same.
export function normalizeGroupPath(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/+$/, '');
}

export function scanGroupKey(skill: ScannedSkill): string {
  const kind = skill.source === 'project' ? 'project' : 'global';
  const root = skill.projectRoot ? normalizeGroupPath(skill.projectRoot) : '';
  const identity = skill.slug || skill.contentHash || normalizeGroupPath(skill.path);
  return `${kind}:${root}:${identity}`;
}

export function scanFingerprint(skill: ScannedSkill): string {
  return [
    skill.path,
    skill.slug,
    skill.name,
    skill.icon,
    skill.agentToolType,
    skill.contentHash,
    skill.directoryHash,
    skill.version,
    skill.description,
    skill.source,
    skill.projectRoot,
  ]
    .map((value) => value ?? '')
    .join('\u0001');
}

export function sameScanList(a: readonly ScannedSkill[], b: readonly ScannedSkill[]): boolean {
  return (
    a.length === b.length &&
    a.every((skill, index) => {
      const other = b[index];
      return other !== undefined && scanFingerprint(skill) === scanFingerprint(other);
    })
  );
}

function insertSorted<T>(list: T[], value: T): T[] {
  if (list.includes(value)) return list;
  return [...list, value].sort();
}

function observationOf(skill: ScannedSkill): SkillObservation {
  return {
    path: skill.path,
    contentHash: skill.contentHash,
    directoryHash: skill.directoryHash,
    agentToolType: skill.agentToolType,
    projectRoot: skill.projectRoot,
    createdAt: skill.createdAt,
    modifiedAt: skill.modifiedAt,
  };
}

const earliest = (a: number | null, b: number | null) => (a === null ? b : b === null ? a : Math.min(a, b));
const latest = (a: number | null, b: number | null) => (a === null ? b : b === null ? a : Math.max(a, b));

export function groupScannedSkills(skills: readonly ScannedSkill[]): ScanGroup[] {
  const groups = new Map<string, ScanGroup>();
  for (const skill of skills) {
    const key = scanGroupKey(skill);
    const existing = groups.get(key);
    if (!existing) {
      groups.set(key, {
        id: key,
        slug: skill.slug,
        contentHash: skill.contentHash,
        directoryHash: skill.directoryHash,
        createdAt: skill.createdAt,
        modifiedAt: skill.modifiedAt,
        name: skill.name,
        icon: skill.icon,
        description: skill.description,
        version: skill.version,
        paths: [skill.path],
        observations: [observationOf(skill)],
        agentToolTypes: skill.agentToolType ? [skill.agentToolType] : [],
        sources: [skill.source],
        projectRoots: skill.projectRoot ? [skill.projectRoot] : [],
      });
      continue;
    }
    const observations = existing.observations.filter((observation) => observation.path !== skill.path);
    observations.push(observationOf(skill));
    observations.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    groups.set(key, {
      ...existing,
      slug: existing.slug || skill.slug,
      directoryHash: existing.directoryHash || skill.directoryHash,
      createdAt: earliest(existing.createdAt, skill.createdAt),
      modifiedAt: latest(existing.modifiedAt, skill.modifiedAt),
      paths: insertSorted(existing.paths, skill.path),
      observations,
      agentToolTypes: skill.agentToolType ? insertSorted(existing.agentToolTypes, skill.agentToolType) : existing.agentToolTypes,
      sources: insertSorted(existing.sources, skill.source),
      projectRoots: skill.projectRoot ? insertSorted(existing.projectRoots, skill.projectRoot) : existing.projectRoots,
    });
  }
  return [...groups.values()].sort((a, b) => collator.compare(a.name, b.name));
}

export function isProjectOnly(group: { sources: readonly string[] }): boolean {
  return group.sources.length > 0 && group.sources.every((source) => source === 'project');
}

interface PathHolder {
  contentHash?: string | null;
  paths: readonly string[];
  observations: readonly SkillObservation[];
}

// The folder that stands for the skill: the copy whose content matches the group's, else the first.
export function primaryPath(group: PathHolder, agentToolType?: string | null): string | null {
  if (agentToolType) {
    return group.observations.find((observation) => observation.agentToolType === agentToolType)?.path ?? null;
  }
  const matching = group.contentHash ? group.observations.find((observation) => observation.contentHash === group.contentHash) : undefined;
  return matching?.path ?? group.observations[0]?.path ?? group.paths[0] ?? null;
}
