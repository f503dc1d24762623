// The import flow's pure rules: how sources are keyed and labelled, how staged skills become rows
// with a status against the target space's catalogue, and which spaces a user may import into.

import type { ImportSourceRef, StagedImportSource } from '../../bridge';
import type { CatalogEntry } from '../../cloud';

export type RowStatus = 'new' | 'update' | 'identical' | 'duplicate';
export type ResultStatus = 'waiting' | 'imported' | 'pending' | 'failed' | 'rejected';
export type ImportChannel = 'screenshot' | 'link';

export interface UploadSourceRecord {
  kind: 'veltrama' | 'github';
  key: string;
  url: string;
  meta: Record<string, unknown>;
  channel?: ImportChannel;
}

export interface ImportRow {
  key: string;
  name: string;
  description: string;
  version: string | null;
  sourceLabel: string;
  sourceUrl: string;
  evidence: string | null;
  status: RowStatus;
  cloudSkillId: string | null;
  absPath: string;
  contentHash: string | null;
  source: UploadSourceRecord | null;
}

export interface SourceFailure {
  source: ImportSourceRef;
  label: string;
  message: string;
}

export interface UnresolvedCandidate {
  name: string;
  reason: string;
  installCommand: string | null;
  sourceUrl: string | null;
  evidence: string | null;
}

export interface ResultEntry {
  key: string;
  name: string;
  status: ResultStatus;
  message?: string;
}

export interface ImportTarget {
  workspaceId: string;
  workspaceType: string;
}

export interface SpaceOption {
  key: string;
  label: string;
}

const lower = (text: string | null | undefined) => (text ?? '').toLowerCase();

// Folder paths keep their case: on this platform two paths differing only in case are two folders.
export function importSourceKey(source: ImportSourceRef): string {
  switch (source.kind) {
    case 'veltRama':
      return `veltrama:${lower(source.namespace)}:${lower(source.slug)}`;
    case 'folder':
      return `folder:${source.path}`;
    case 'github':
      return [
        'github',
        lower(source.owner),
        lower(source.repo),
        source.branch ?? '',
        source.commit ?? '',
        source.subpath ?? '',
        source.skillFilter ?? '',
      ].join(':');
  }
}

export function importSourceLabel(source: ImportSourceRef, folderLabel: string): string {
  switch (source.kind) {
    case 'veltRama':
      return source.namespace ? `Veltrama · @${source.namespace}/${source.slug}` : `Veltrama · ${source.slug}`;
    case 'folder':
      return `${folderLabel} · ${source.path}`;
    case 'github':
      return source.subpath ? `GitHub · ${source.owner}/${source.repo}/${source.subpath}` : `GitHub · ${source.owner}/${source.repo}`;
  }
}

function uploadSource(
  source: ImportSourceRef,
  skill: StagedImportSource['skills'][number],
  channel: ImportChannel | null,
): UploadSourceRecord | null {
  if (source.kind === 'folder') return null;
  const record: UploadSourceRecord = {
    kind: source.kind === 'veltRama' ? 'veltrama' : 'github',
    key: skill.sourceKey,
    url: skill.sourceUrl,
    meta: skill.sourceMeta,
  };
  if (channel) record.channel = channel;
  return record;
}

function catalogStatus(
  skill: { sourceKey: string; contentHash: string | null },
  catalog: readonly CatalogEntry[] | null,
): { status: RowStatus; cloudSkillId: string | null } {
  if (!catalog) return { status: 'new', cloudSkillId: null };
  const byKey = catalog.find((entry) => entry.skill.sourceKey !== null && entry.skill.sourceKey === skill.sourceKey);
  if (byKey) {
    const same = byKey.latestVersion !== null && byKey.latestVersion.contentHash === skill.contentHash;
    return { status: same ? 'identical' : 'update', cloudSkillId: byKey.skill.id };
  }
  if (skill.contentHash) {
    const byContent = catalog.find((entry) => entry.latestVersion?.contentHash === skill.contentHash);
    if (byContent) return { status: 'identical', cloudSkillId: byContent.skill.id };
  }
  return { status: 'new', cloudSkillId: null };
}

export interface RowInputs {
  staged: readonly StagedImportSource[];
  catalog: readonly CatalogEntry[] | null;
  importedKeys: ReadonlySet<string>;
  evidence: ReadonlyMap<string, string>;
  channel: ImportChannel | null;
  folderLabel: string;
}

export function buildRows({ staged, catalog, importedKeys, evidence, channel, folderLabel }: RowInputs): ImportRow[] {
  const rows: ImportRow[] = [];
  const taken = new Set<string>();
  const hashes = new Set<string>();
  for (const source of staged) {
    const label = importSourceLabel(source.source, folderLabel);
    const sourceEvidence = evidence.get(importSourceKey(source.source)) ?? null;
    for (const skill of source.skills) {
      if (importedKeys.has(skill.sourceKey) || taken.has(skill.sourceKey)) continue;
      taken.add(skill.sourceKey);
      let { status, cloudSkillId } = catalogStatus(skill, catalog);
      if (status === 'new' && skill.contentHash && hashes.has(skill.contentHash)) {
        status = 'duplicate';
        cloudSkillId = null;
      }
      if (skill.contentHash) hashes.add(skill.contentHash);
      rows.push({
        key: skill.sourceKey,
        name: skill.name,
        description: skill.description ?? '',
        version: skill.version,
        sourceLabel: label,
        sourceUrl: skill.sourceUrl,
        evidence: sourceEvidence,
        status,
        cloudSkillId,
        absPath: skill.absPath,
        contentHash: skill.contentHash,
        source: uploadSource(source.source, skill, channel),
      });
    }
  }
  return rows;
}

export const isChoosable = (row: Pick<ImportRow, 'status'>) => row.status === 'new' || row.status === 'update';

export function selectionSignature(cloudEnabled: boolean, spaceKey: string, staged: readonly StagedImportSource[]): string {
  const parts = staged.map((s) => `${s.stagingId || s.sourceKey}:${s.skills.length}`);
  return `${cloudEnabled ? 'cloud' : 'local'}:${spaceKey}:${parts.join(',')}`;
}

// New rows arrive selected; rows seen before keep whatever the user chose for them.
export function automaticSelection(rows: readonly ImportRow[], selected: ReadonlySet<string>, seen: ReadonlySet<string>): Set<string> {
  return new Set(rows.filter((row) => isChoosable(row) && (!seen.has(row.key) || selected.has(row.key))).map((row) => row.key));
}

export interface SpaceWorkspace {
  id: string;
  name: string;
  workspaceType: string;
  role?: unknown;
}

export function importSpaceOptions(workspaces: readonly SpaceWorkspace[], personalLabel: string): SpaceOption[] {
  const shared = workspaces.filter((w) => (w.workspaceType === 'team' || w.workspaceType === 'creator') && w.role !== 'viewer');
  return [{ key: 'personal', label: personalLabel }, ...shared.map((w) => ({ key: w.id, label: w.name }))];
}

// The space option of a remembered workspace: the personal workspace is the option "personal";
// a workspace the user no longer belongs to (or cannot import into) falls back to it too.
export function importSpaceKeyOf(workspaces: readonly SpaceWorkspace[], workspaceId: string | null): string {
  const found = workspaceId ? workspaces.find((w) => w.id === workspaceId) : undefined;
  if (!found || found.workspaceType === 'personal') return 'personal';
  return importSpaceOptions([found], '').some((option) => option.key === found.id) ? found.id : 'personal';
}

export function resolveImportTarget(workspaces: readonly SpaceWorkspace[], key: string): ImportTarget | null {
  const found = key === 'personal' ? workspaces.find((w) => w.workspaceType === 'personal') : workspaces.find((w) => w.id === key);
  return found ? { workspaceId: found.id, workspaceType: found.workspaceType } : null;
}
