// The import flow's pure rules: how sources are keyed and labelled, how staged skills become rows
// with a status against the target space's catalogue, which spaces a user may import into, and the
// flow's state with every transition it makes (importFlowReducer).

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

// ---- The flow's state and its transitions ---------------------------------------------------

export type ImportTab = 'image' | 'folder';
export type ImportPhase = 'input' | 'resolving' | 'recognizing' | 'ready' | 'result';

export interface ItemOutcome {
  key: string;
  status: Exclude<ResultStatus, 'waiting'>;
  message?: string;
}

export interface ImportHandlerAnswer {
  items: ItemOutcome[];
  successCount: number;
  failedCount: number;
  pendingCount: number;
  successKeys: string[];
  failedKeys: string[];
}

export interface ImportFlowState {
  open: boolean;
  tab: ImportTab;
  phase: ImportPhase;
  error: string | null;
  warnings: string[];
  staged: StagedImportSource[];
  failures: SourceFailure[];
  unresolved: UnresolvedCandidate[];
  evidence: Map<string, string>;
  selectedKeys: Set<string>;
  importedKeys: Set<string>;
  spaceKey: string;
  submitting: boolean;
  results: ResultEntry[];
  catalog: CatalogEntry[] | null;
  catalogLoading: boolean;
  catalogError: string | null;
  channel: ImportChannel | null;
  // Why a capture's recognition stopped (the capture path has no error of its own): an empty
  // result then says it failed rather than that nothing was there.
  recognitionError: string | null;
}

// What a new task starts from: nothing staged, chosen, answered or looked up.
const cleared = () => ({
  warnings: [],
  staged: [],
  failures: [],
  unresolved: [],
  evidence: new Map<string, string>(),
  selectedKeys: new Set<string>(),
  importedKeys: new Set<string>(),
  results: [],
  catalog: null,
  catalogLoading: false,
  catalogError: null,
  channel: null,
  recognitionError: null,
});

export function initialImportFlowState(spaceKey: string): ImportFlowState {
  return { open: false, tab: 'image', phase: 'input', error: null, spaceKey, submitting: false, ...cleared() };
}

// An outcome lands on its row; a late answer (onlyOpen) leaves a row already settled as it is.
export function mergeOutcome(entries: readonly ResultEntry[], outcome: ItemOutcome, onlyOpen: boolean): ResultEntry[] {
  return entries.map((e) =>
    e.key === outcome.key && (!onlyOpen || e.status === 'waiting' || e.status === 'failed')
      ? { ...e, status: outcome.status, message: outcome.message }
      : e,
  );
}

// The staged sources not yet in the list, by source identity.
export function unseenStaged(current: readonly StagedImportSource[], staged: readonly StagedImportSource[]): StagedImportSource[] {
  const known = new Set(current.map((x) => importSourceKey(x.source)));
  return staged.filter((x) => !known.has(importSourceKey(x.source)));
}

export type ImportFlowEvent =
  | { type: 'opened'; spaceKey: string }
  | { type: 'closed'; spaceKey: string }
  | { type: 'reset' }
  | { type: 'tabChosen'; tab: ImportTab }
  // A new task (a link, folders, screenshots or a capture) drops whatever the last one found.
  | { type: 'taskStarted'; channel: ImportChannel | null; phase: ImportPhase | null }
  | { type: 'fetching' }
  | { type: 'retrying' }
  | { type: 'warned'; warnings: string[] }
  | { type: 'failed'; phase: 'input' | 'ready'; error: string }
  | { type: 'sourcesFetched'; staged: StagedImportSource[]; failures: SourceFailure[]; evidence: Map<string, string>; missingSourceMessage: string }
  | { type: 'unresolvedFound'; unresolved: UnresolvedCandidate[] }
  | { type: 'sourceRetried'; key: string; staged: StagedImportSource }
  | { type: 'sourceRetryFailed'; key: string; message: string; hadStaged: boolean }
  | { type: 'unresolvedStillMissing'; index: number; reason: string }
  | { type: 'unresolvedResolved'; index: number; staged: StagedImportSource[]; failures: SourceFailure[] }
  | { type: 'captureItemStarted' }
  | { type: 'unresolvedAdded'; unresolved: UnresolvedCandidate[] }
  | { type: 'failuresAdded'; failures: SourceFailure[] }
  | { type: 'captureStaged'; staged: StagedImportSource[]; evidence: Map<string, string> }
  | { type: 'captureDone' }
  | { type: 'captureFailed'; error: string }
  | { type: 'catalogLoading' }
  | { type: 'catalogLoaded'; catalog: CatalogEntry[] }
  | { type: 'catalogFailed'; error: string }
  | { type: 'spaceChosen'; spaceKey: string; cloudEnabled: boolean }
  | { type: 'selectionSet'; keys: Iterable<string> }
  | { type: 'skillToggled'; key: string; on: boolean }
  | { type: 'submitted'; results: ResultEntry[] }
  | { type: 'itemSettled'; outcome: ItemOutcome }
  | { type: 'itemsAnswered'; items: readonly ItemOutcome[] }
  | { type: 'importAnswered'; answer: ImportHandlerAnswer }
  | { type: 'waitingFailed'; message: string }
  | { type: 'importFailed'; message: string; batchKeys: ReadonlySet<string> }
  | { type: 'submitDone' };

function mergeAll(entries: ResultEntry[], items: readonly ItemOutcome[]): ResultEntry[] {
  let merged = entries;
  for (const item of items) merged = mergeOutcome(merged, item, true);
  return merged;
}
const failWaiting = (entries: readonly ResultEntry[], message: string): ResultEntry[] =>
  entries.map((r) => (r.status === 'waiting' ? { ...r, status: 'failed', message } : r));

export function importFlowReducer(s: ImportFlowState, event: ImportFlowEvent): ImportFlowState {
  switch (event.type) {
    case 'opened':
      return { ...s, spaceKey: event.spaceKey, open: true };
    case 'closed':
      return { ...s, ...cleared(), open: false, tab: 'image', phase: 'input', error: null, spaceKey: event.spaceKey };
    case 'reset':
      return { ...s, ...cleared(), phase: 'input', error: null };
    case 'tabChosen':
      return { ...s, tab: event.tab, error: null };
    case 'taskStarted':
      return { ...s, ...cleared(), channel: event.channel, error: null, phase: event.phase ?? s.phase };
    case 'fetching':
      return { ...s, phase: 'resolving' };
    case 'retrying':
      return { ...s, phase: 'resolving', error: null };
    case 'warned':
      return { ...s, warnings: event.warnings };
    case 'failed':
      return { ...s, phase: event.phase, error: event.error };
    case 'sourcesFetched': {
      const { staged, failures, evidence } = event;
      return staged.length === 0
        ? { ...s, staged, failures, evidence, phase: 'input', error: failures[0]?.message ?? event.missingSourceMessage }
        : { ...s, staged, failures, evidence, phase: 'ready' };
    }
    case 'unresolvedFound':
      return { ...s, unresolved: event.unresolved };
    case 'sourceRetried':
      return {
        ...s,
        staged: [...s.staged, event.staged],
        failures: s.failures.filter((f) => importSourceKey(f.source) !== event.key),
        phase: 'ready',
      };
    case 'sourceRetryFailed': {
      const failures = s.failures.map((f) => (importSourceKey(f.source) === event.key ? { ...f, message: event.message } : f));
      return event.hadStaged ? { ...s, failures, phase: 'ready' } : { ...s, failures, phase: 'input', error: event.message };
    }
    case 'unresolvedStillMissing':
      return { ...s, unresolved: s.unresolved.map((u, i) => (i === event.index ? { ...u, reason: event.reason } : u)), phase: 'ready' };
    case 'unresolvedResolved':
      return {
        ...s,
        staged: [...s.staged, ...event.staged],
        failures: [...s.failures, ...event.failures],
        unresolved: s.unresolved.filter((_, i) => i !== event.index),
        phase: 'ready',
      };
    case 'captureItemStarted':
      return { ...s, channel: 'screenshot' };
    case 'unresolvedAdded': {
      // One line per candidate name, across the items of a capture.
      const names = new Set(s.unresolved.map((u) => u.name));
      const added = event.unresolved.filter((u) => !names.has(u.name) && (names.add(u.name), true));
      return added.length > 0 ? { ...s, unresolved: [...s.unresolved, ...added] } : s;
    }
    case 'failuresAdded': {
      const known = new Set(s.failures.map((f) => importSourceKey(f.source)));
      return { ...s, failures: [...s.failures, ...event.failures.filter((f) => !known.has(importSourceKey(f.source)))] };
    }
    case 'captureStaged':
      return {
        ...s,
        staged: [...s.staged, ...unseenStaged(s.staged, event.staged)],
        evidence: new Map([...s.evidence, ...event.evidence]),
        phase: 'ready',
      };
    case 'captureDone':
      return { ...s, phase: 'ready' };
    case 'captureFailed':
      return { ...s, phase: 'ready', recognitionError: event.error };
    case 'catalogLoading':
      return { ...s, catalogLoading: true, catalogError: null };
    case 'catalogLoaded':
      return { ...s, catalog: event.catalog, catalogLoading: false, catalogError: null };
    case 'catalogFailed':
      return { ...s, catalog: null, catalogLoading: false, catalogError: event.error };
    case 'spaceChosen':
      return { ...s, catalog: null, catalogLoading: event.cloudEnabled, catalogError: null, selectedKeys: new Set(), spaceKey: event.spaceKey };
    case 'selectionSet':
      return { ...s, selectedKeys: new Set(event.keys) };
    case 'skillToggled': {
      const selectedKeys = new Set(s.selectedKeys);
      if (event.on) selectedKeys.add(event.key);
      else selectedKeys.delete(event.key);
      return { ...s, selectedKeys };
    }
    case 'submitted':
      return { ...s, submitting: true, error: null, results: event.results };
    case 'itemSettled':
      return { ...s, results: mergeOutcome(s.results, event.outcome, false) };
    case 'itemsAnswered':
      return { ...s, results: mergeAll(s.results, event.items) };
    case 'importAnswered':
      return {
        ...s,
        results: mergeAll(s.results, event.answer.items),
        importedKeys: new Set([...s.importedKeys, ...event.answer.successKeys]),
        selectedKeys: new Set(event.answer.failedKeys),
        phase: 'result',
      };
    case 'waitingFailed':
      return { ...s, results: failWaiting(s.results, event.message) };
    case 'importFailed':
      return { ...s, error: event.message, results: failWaiting(s.results, event.message), selectedKeys: new Set(event.batchKeys), phase: 'result' };
    case 'submitDone':
      return { ...s, submitting: false };
  }
}
