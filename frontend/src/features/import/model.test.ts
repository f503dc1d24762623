import { describe, expect, it } from 'vitest';
import type { ImportSourceRef, StagedImportSource } from '../../bridge';
import type { CatalogEntry } from '../../cloud';
import {
  automaticSelection,
  buildRows,
  importFlowReducer,
  initialImportFlowState,
  importSourceKey,
  importSourceLabel,
  importSpaceOptions,
  importSpaceKeyOf,
  resolveImportTarget,
  selectionSignature,
  type ImportFlowEvent,
  type ImportFlowState,
  type ImportRow,
  type ResultEntry,
  type SourceFailure,
} from './model';

const gh = (owner: string, repo: string, extra: Partial<Extract<ImportSourceRef, { kind: 'github' }>> = {}): ImportSourceRef => ({
  kind: 'github',
  owner,
  repo,
  branch: null,
  commit: null,
  subpath: null,
  skillFilter: null,
  ...extra,
});

function staged(id: string, source: ImportSourceRef, skills: Array<{ key: string; hash: string | null; name?: string }>): StagedImportSource {
  return {
    stagingId: id,
    source,
    sourceKey: id,
    sourceUrl: '',
    sourceMeta: {},
    skills: skills.map((s) => ({
      name: s.name ?? s.key,
      slug: null,
      description: null,
      version: null,
      icon: null,
      dirPath: s.key,
      absPath: `/staging/${id}/${s.key}`,
      contentHash: s.hash,
      sourceKey: s.key,
      sourceUrl: `https://example.test/${s.key}`,
      sourceMeta: { m: 1 },
    })),
  };
}

const entry = (id: string, sourceKey: string | null, hash: string | null) =>
  ({ skill: { id, sourceKey }, latestVersion: hash === null ? null : { contentHash: hash }, installations: [] }) as unknown as CatalogEntry;

const rowsOf = (sources: StagedImportSource[], catalog: CatalogEntry[] | null, importedKeys: string[] = []) =>
  buildRows({ staged: sources, catalog, importedKeys: new Set(importedKeys), evidence: new Map(), channel: 'link', folderLabel: '本机文件夹' });

const brief = (rows: ImportRow[]) => rows.map((r) => [r.key, r.status, r.cloudSkillId]);

describe('source keys and labels', () => {
  it.each([
    [gh('Owner', 'Repo', { branch: 'Main', subpath: 'Skills/A' }), 'github:owner:repo:Main::Skills/A:', 'GitHub · Owner/Repo/Skills/A'],
    [gh('o', 'r'), 'github:o:r::::', 'GitHub · o/r'],
    [{ kind: 'veltRama', namespace: 'Team', slug: 'Pdf' }, 'veltrama:team:pdf', 'Veltrama · @Team/Pdf'],
    [{ kind: 'veltRama', namespace: null, slug: 'Pdf' }, 'veltrama::pdf', 'Veltrama · Pdf'],
    // Folder paths keep their case: on Linux these are two different folders.
    [{ kind: 'folder', path: '/Home/Skills' }, 'folder:/Home/Skills', '本机文件夹 · /Home/Skills'],
  ] as Array<[ImportSourceRef, string, string]>)('%j', (source, key, label) => {
    expect(importSourceKey(source)).toBe(key);
    expect(importSourceLabel(source, '本机文件夹')).toBe(label);
  });
});

describe('row status against the space catalogue', () => {
  const sources = [
    staged('s1', gh('a', 'b'), [
      { key: 'same-key-same-content', hash: 'h1' },
      { key: 'same-key-new-content', hash: 'h2' },
      { key: 'other-key-known-content', hash: 'h3' },
      { key: 'fresh', hash: 'h4' },
    ]),
    staged('s2', { kind: 'folder', path: '/x' }, [
      { key: 'fresh', hash: 'h9' },
      { key: 'fresh-copy', hash: 'h4' },
      { key: 'no-hash', hash: null },
    ]),
  ];
  const catalog = [entry('c1', 'same-key-same-content', 'h1'), entry('c2', 'same-key-new-content', 'old'), entry('c3', 'elsewhere', 'h3')];

  it('matches by source key first, then by content, and marks repeated content in the batch', () => {
    expect(brief(rowsOf(sources, catalog))).toEqual([
      ['same-key-same-content', 'identical', 'c1'],
      ['same-key-new-content', 'update', 'c2'],
      ['other-key-known-content', 'identical', 'c3'],
      ['fresh', 'new', null],
      // The same source key twice yields one row.
      ['fresh-copy', 'duplicate', null],
      ['no-hash', 'new', null],
    ]);
  });

  it('treats every row as new until the catalogue is loaded, and drops imported keys', () => {
    expect(rowsOf(sources, null).map((r) => r.status)).toEqual(['new', 'new', 'new', 'new', 'duplicate', 'new']);
    // An imported row has left the list, so its content no longer makes a later copy a duplicate.
    const rows = rowsOf(sources, null, ['fresh']);
    expect(rows.map((r) => r.key)).not.toContain('fresh');
    expect(rows.every((r) => r.status === 'new')).toBe(true);
  });

  it('sends a source record for links but none for folders', () => {
    const rows = rowsOf(sources, []);
    expect(rows[0]!.source).toEqual({
      kind: 'github',
      key: 'same-key-same-content',
      url: 'https://example.test/same-key-same-content',
      meta: { m: 1 },
      channel: 'link',
    });
    expect(rows.find((r) => r.key === 'no-hash')!.source).toBeNull();
  });
});

describe('automatic selection', () => {
  const rows = rowsOf(
    [
      staged('s1', gh('a', 'b'), [
        { key: 'a', hash: '1' },
        { key: 'b', hash: '2' },
        { key: 'c', hash: '1' },
      ]),
    ],
    [],
  );

  it('selects new rows, keeps rows the user cleared cleared, and never selects duplicates', () => {
    expect([...automaticSelection(rows, new Set(), new Set())]).toEqual(['a', 'b']);
    expect([...automaticSelection(rows, new Set(['b']), new Set(['a', 'b']))]).toEqual(['b']);
  });

  it('changes signature with the space and with the staged sources', () => {
    const sources = [staged('s1', gh('a', 'b'), [{ key: 'a', hash: '1' }])];
    expect(selectionSignature(true, 'personal', sources)).toBe('cloud:personal:s1:1');
    expect(selectionSignature(false, 'w2', sources)).toBe('local:w2:s1:1');
  });
});

describe('space options and targets', () => {
  const workspaces = [
    { id: 'p', name: 'Me', workspaceType: 'personal' as const },
    { id: 't1', name: 'Team', workspaceType: 'team' as const, role: 'member' },
    { id: 't2', name: 'Watch', workspaceType: 'team' as const, role: 'viewer' },
    { id: 'c1', name: 'Circle', workspaceType: 'creator' as const, role: 'owner' },
  ];

  it('offers the personal space and every shared space the user may write to', () => {
    expect(importSpaceOptions(workspaces, '个人空间')).toEqual([
      { key: 'personal', label: '个人空间' },
      { key: 't1', label: 'Team' },
      { key: 'c1', label: 'Circle' },
    ]);
  });

  it('resolves "personal" to the personal workspace and unknown keys to nothing', () => {
    expect(resolveImportTarget(workspaces, 'personal')).toEqual({ workspaceId: 'p', workspaceType: 'personal' });
    expect(resolveImportTarget(workspaces, 't1')).toEqual({ workspaceId: 't1', workspaceType: 'team' });
    expect(resolveImportTarget(workspaces, 'gone')).toBeNull();
    expect(resolveImportTarget([], 'personal')).toBeNull();
  });

  // A collect remembers the workspace id; the space select names the personal space "personal".
  it.each([
    ['the personal workspace', 'p', 'personal'],
    ['a team the user writes to', 't1', 't1'],
    ['a circle', 'c1', 'c1'],
    ['a team the user only views', 't2', 'personal'],
    ['a workspace the user left', 'gone', 'personal'],
    ['nothing remembered', null, 'personal'],
  ])('shows %s as its space option', (_, remembered, key) => {
    expect(importSpaceKeyOf(workspaces, remembered)).toBe(key);
    expect(importSpaceOptions(workspaces, '个人空间').some((option) => option.key === key)).toBe(true);
  });
});

describe("the import flow's transitions", () => {
  const a = staged('a', gh('o', 'a'), [{ key: 'a1', hash: 'h' }]);
  const b = staged('b', gh('o', 'b'), [{ key: 'b1', hash: 'h' }]);
  const failure = (source: ImportSourceRef, message: string): SourceFailure => ({ source, label: 'l', message });
  const unresolved = (name: string, reason = 'r') => ({ name, reason, installCommand: null, sourceUrl: null, evidence: null });
  const result = (key: string, status: ResultEntry['status'], message?: string): ResultEntry => ({ key, name: key, status, message });
  const state = (over: Partial<ImportFlowState> = {}): ImportFlowState => ({ ...initialImportFlowState('personal'), open: true, ...over });
  // Sets and maps as sorted lists, so that a row of the table reads as plain data.
  const plain = (s: ImportFlowState) => ({
    ...s,
    selectedKeys: [...s.selectedKeys].sort(),
    importedKeys: [...s.importedKeys].sort(),
    evidence: Object.fromEntries(s.evidence),
    staged: s.staged.map((x) => x.stagingId),
  });
  const found = state({
    tab: 'folder',
    spaceKey: 'ws1',
    phase: 'result',
    error: 'old',
    warnings: ['w'],
    staged: [a],
    failures: [failure(gh('o', 'x'), 'gone')],
    unresolved: [unresolved('u')],
    evidence: new Map([['k', 'e']]),
    selectedKeys: new Set(['a1']),
    importedKeys: new Set(['a0']),
    results: [result('a1', 'imported')],
    catalog: [],
    channel: 'screenshot',
    recognitionError: 'offline',
  });
  const nothingFound = {
    warnings: [],
    staged: [],
    failures: [],
    unresolved: [],
    evidence: {},
    selectedKeys: [],
    importedKeys: [],
    results: [],
    catalog: null,
    recognitionError: null,
  };

  it.each<[string, ImportFlowState, ImportFlowEvent, Record<string, unknown>]>([
    [
      'a new link task drops what the last task found and keeps the dialog, its tab and its space',
      found,
      { type: 'taskStarted', channel: 'link', phase: 'resolving' },
      { ...nothingFound, open: true, tab: 'folder', spaceKey: 'ws1', channel: 'link', phase: 'resolving', error: null },
    ],
    ['a folder task keeps the step it is on', found, { type: 'taskStarted', channel: null, phase: null }, { channel: null, phase: 'result' }],
    [
      'closing forgets everything and returns to the first tab and the default space',
      found,
      { type: 'closed', spaceKey: 'personal' },
      {
        ...nothingFound,
        open: false,
        tab: 'image',
        spaceKey: 'personal',
        phase: 'input',
        error: null,
        channel: null,
      },
    ],
    [
      'going back keeps the dialog open on its tab and space',
      found,
      { type: 'reset' },
      { ...nothingFound, open: true, tab: 'folder', spaceKey: 'ws1', phase: 'input' },
    ],
    ['fetching keeps an earlier error; a retry clears it', found, { type: 'fetching' }, { phase: 'resolving', error: 'old' }],
    ['a retry clears the error', found, { type: 'retrying' }, { phase: 'resolving', error: null }],
    [
      'nothing staged shows the first failure on the input step',
      state(),
      { type: 'sourcesFetched', staged: [], failures: [failure(gh('o', 'x'), 'not found')], evidence: new Map(), missingSourceMessage: 'missing' },
      { phase: 'input', error: 'not found', staged: [] },
    ],
    [
      'nothing staged and no failure shows the missing-source text',
      state(),
      { type: 'sourcesFetched', staged: [], failures: [], evidence: new Map(), missingSourceMessage: 'missing' },
      { phase: 'input', error: 'missing' },
    ],
    [
      'something staged is ready, its failures listed beside it',
      state(),
      {
        type: 'sourcesFetched',
        staged: [a],
        failures: [failure(gh('o', 'x'), 'gone')],
        evidence: new Map([['k', 'e']]),
        missingSourceMessage: 'missing',
      },
      { phase: 'ready', error: null, staged: ['a'], failures: [failure(gh('o', 'x'), 'gone')], evidence: { k: 'e' } },
    ],
    [
      'a retried source joins the list and leaves the failures',
      state({ staged: [a], failures: [failure(gh('o', 'b'), 'gone'), failure(gh('o', 'x'), 'gone')] }),
      { type: 'sourceRetried', key: 'github:o:b::::', staged: b },
      { phase: 'ready', staged: ['a', 'b'], failures: [failure(gh('o', 'x'), 'gone')] },
    ],
    [
      'a retry failing again beside staged skills keeps the list ready with the new reason',
      state({ phase: 'resolving', staged: [a], failures: [failure(gh('o', 'b'), 'gone')] }),
      { type: 'sourceRetryFailed', key: 'github:o:b::::', message: 'still gone', hadStaged: true },
      { phase: 'ready', error: null, failures: [failure(gh('o', 'b'), 'still gone')] },
    ],
    [
      'a retry failing again with nothing staged returns to the input with the reason',
      state({ phase: 'resolving', failures: [failure(gh('o', 'b'), 'gone')] }),
      { type: 'sourceRetryFailed', key: 'github:o:b::::', message: 'still gone', hadStaged: false },
      { phase: 'input', error: 'still gone', failures: [failure(gh('o', 'b'), 'still gone')] },
    ],
    [
      'a corrected candidate that still names nothing keeps its line with the reason',
      state({ unresolved: [unresolved('x'), unresolved('y')] }),
      { type: 'unresolvedStillMissing', index: 1, reason: 'missing' },
      { phase: 'ready', unresolved: [unresolved('x'), unresolved('y', 'missing')] },
    ],
    [
      'a corrected candidate leaves its line and adds what it staged and what failed',
      state({ staged: [a], unresolved: [unresolved('x'), unresolved('y')] }),
      { type: 'unresolvedResolved', index: 0, staged: [b], failures: [failure(gh('o', 'z'), 'gone')] },
      { phase: 'ready', staged: ['a', 'b'], unresolved: [unresolved('y')], failures: [failure(gh('o', 'z'), 'gone')] },
    ],
    [
      'a capture adds each candidate name once, across items and within one',
      state({ unresolved: [unresolved('x')] }),
      { type: 'unresolvedAdded', unresolved: [unresolved('x'), unresolved('y'), unresolved('y')] },
      { unresolved: [unresolved('x'), unresolved('y')] },
    ],
    [
      'a capture lists a failed source once',
      state({ failures: [failure(gh('o', 'x'), 'first')] }),
      { type: 'failuresAdded', failures: [failure(gh('o', 'x'), 'second'), failure(gh('o', 'y'), 'gone')] },
      { failures: [failure(gh('o', 'x'), 'first'), failure(gh('o', 'y'), 'gone')] },
    ],
    [
      'a capture adds only sources not yet staged, and its evidence wins',
      state({
        phase: 'recognizing',
        staged: [a],
        evidence: new Map([
          ['k', 'old'],
          ['j', 'kept'],
        ]),
      }),
      { type: 'captureStaged', staged: [a, b], evidence: new Map([['k', 'new']]) },
      { phase: 'ready', staged: ['a', 'b'], evidence: { k: 'new', j: 'kept' } },
    ],
    [
      'a capture that stops keeps what it found and says why',
      found,
      { type: 'captureFailed', error: 'offline' },
      { phase: 'ready', staged: ['a'], recognitionError: 'offline' },
    ],
    [
      'another space forgets the catalogue and the choice, and waits for the cloud only when it is on',
      found,
      { type: 'spaceChosen', spaceKey: 'ws2', cloudEnabled: true },
      { spaceKey: 'ws2', catalog: null, catalogLoading: true, catalogError: null, selectedKeys: [] },
    ],
    [
      'another space with the cloud off waits for nothing',
      found,
      { type: 'spaceChosen', spaceKey: 'ws2', cloudEnabled: false },
      { catalogLoading: false },
    ],
    [
      'a catalogue answer ends the wait',
      state({ catalogLoading: true, catalogError: 'old' }),
      { type: 'catalogLoaded', catalog: [] },
      { catalog: [], catalogLoading: false, catalogError: null },
    ],
    [
      'a catalogue failure leaves no catalogue',
      state({ catalog: [], catalogLoading: true }),
      { type: 'catalogFailed', error: 'down' },
      { catalog: null, catalogLoading: false, catalogError: 'down' },
    ],
    [
      'ticking a row adds it',
      state({ selectedKeys: new Set(['a1']) }),
      { type: 'skillToggled', key: 'b1', on: true },
      { selectedKeys: ['a1', 'b1'] },
    ],
    [
      'unticking a row removes it',
      state({ selectedKeys: new Set(['a1', 'b1']) }),
      { type: 'skillToggled', key: 'a1', on: false },
      { selectedKeys: ['b1'] },
    ],
    [
      'an upload starts with its rows waiting and no error',
      state({ error: 'old' }),
      { type: 'submitted', results: [result('a1', 'waiting')] },
      { submitting: true, error: null, results: [result('a1', 'waiting')] },
    ],
    [
      "a row's own outcome lands whatever the row showed",
      state({ results: [result('a1', 'imported'), result('b1', 'waiting')] }),
      { type: 'itemSettled', outcome: { key: 'a1', status: 'failed', message: 'x' } },
      { results: [result('a1', 'failed', 'x'), result('b1', 'waiting')] },
    ],
    [
      'the final answer settles open rows only, imports its successes and keeps its failures chosen',
      state({ importedKeys: new Set(['z']), results: [result('a1', 'pending'), result('b1', 'waiting'), result('c1', 'failed', 'x')] }),
      {
        type: 'importAnswered',
        answer: {
          items: [
            { key: 'a1', status: 'imported' },
            { key: 'b1', status: 'imported' },
            { key: 'c1', status: 'failed', message: 'y' },
          ],
          successCount: 2,
          failedCount: 1,
          pendingCount: 0,
          successKeys: ['a1', 'b1'],
          failedKeys: ['c1'],
        },
      },
      {
        phase: 'result',
        results: [result('a1', 'pending'), result('b1', 'imported'), result('c1', 'failed', 'y')],
        importedKeys: ['a1', 'b1', 'z'],
        selectedKeys: ['c1'],
      },
    ],
    [
      'a failed upload fails its waiting rows, keeps the settled ones and keeps the batch chosen',
      state({ results: [result('a1', 'imported'), result('b1', 'waiting')] }),
      { type: 'importFailed', message: 'offline', batchKeys: new Set(['b1']) },
      { phase: 'result', error: 'offline', results: [result('a1', 'imported'), result('b1', 'failed', 'offline')], selectedKeys: ['b1'] },
    ],
    [
      'a failed collection fails its waiting rows and stays on its step',
      state({ phase: 'ready', results: [result('a1', 'pending'), result('b1', 'waiting')] }),
      { type: 'waitingFailed', message: 'offline' },
      { phase: 'ready', error: null, results: [result('a1', 'pending'), result('b1', 'failed', 'offline')] },
    ],
  ])('%s', (_case, from, event, expected) => {
    const before = plain(from);
    const next = importFlowReducer(from, event);
    expect(plain(next)).toMatchObject(expected);
    // A transition makes a new state and leaves the one it started from as it was.
    expect(plain(from)).toEqual(before);
  });

  it('keeps the same state when a capture finds no new candidate, so nothing renders again', () => {
    const from = state({ unresolved: [unresolved('x')] });
    expect(importFlowReducer(from, { type: 'unresolvedAdded', unresolved: [unresolved('x')] })).toBe(from);
  });
});
