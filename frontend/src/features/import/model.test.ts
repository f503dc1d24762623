import { describe, expect, it } from 'vitest';
import type { ImportSourceRef, StagedImportSource } from '../../bridge';
import type { CatalogEntry } from '../../cloud';
import {
  automaticSelection,
  buildRows,
  importSourceKey,
  importSourceLabel,
  importSpaceOptions,
  importSpaceKeyOf,
  resolveImportTarget,
  selectionSignature,
  type ImportRow,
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
