import { act, render } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost, stubIpc, type IpcCall } from '../../bridge/testHost';
import type { CatalogEntry } from '../../cloud';
import '../../i18n';
import type { SkillGroup } from './records';
import { useClaimFlow, type ClaimFlowOptions } from './useClaimFlow';
import type { PublicationPreview } from './usePublication';

const group = (name: string, version: string | null = null): SkillGroup => ({
  id: `scan:${name}`,
  slug: null,
  contentHash: `hash-${name}`,
  directoryHash: `hash-${name}`,
  name,
  icon: null,
  description: `${name} does things`,
  version,
  paths: [`/p/.claude/skills/${name}`],
  observations: [
    {
      path: `/p/.claude/skills/${name}`,
      contentHash: `hash-${name}`,
      directoryHash: `hash-${name}`,
      agentToolType: 'claude-code',
      projectRoot: '/p',
      createdAt: null,
      modifiedAt: null,
    },
  ],
  agentToolTypes: ['claude-code'],
  sources: ['project'],
  projectRoots: ['/p'],
  createdAt: null,
  modifiedAt: null,
});

const cloudEntry = (id: string, name: string): CatalogEntry =>
  ({
    skill: { id, workspaceId: 'ws-personal', name, slug: id, description: '', icon: null, iconTone: null, tags: [] },
    latestVersion: { id: `${id}-v1`, versionNo: 1, contentHash: `cloud-${id}`, manifest: { files: [] } },
    installations: [],
  }) as unknown as CatalogEntry;

type Flow = ReturnType<typeof useClaimFlow>;
let flow: Flow;

function Harness({ options }: { options: ClaimFlowOptions }) {
  const current = useClaimFlow(options);
  useEffect(() => {
    flow = current;
  });
  return null;
}

const manifestOf = (path: string) => ({ rootPath: path, contentHash: `m-${path}`, totalSize: 1, files: [] });

function setup(extra: { ingest?: (path: string) => unknown; prepare?: (paths: string[]) => unknown } = {}) {
  installHost();
  const ipc = stubIpc((call: IpcCall) => {
    const args = call.args ?? {};
    let value: unknown = null;
    if (call.command === 'prepare_skill_upload') {
      const paths = args.paths as string[];
      value = extra.prepare ? extra.prepare(paths) : paths.map((path) => ({ manifest: manifestOf(path) }));
    } else if (call.command === 'ingest_skill_into_library') {
      const path = (args.paths as string[])[0]!;
      const name = path.split('/').pop()!;
      value = extra.ingest?.(path) ?? {
        librarySkillId: `lib-${name}`,
        slug: name,
        libraryPath: `/lib/.spaces/ws-personal/${name}`,
        ingestedPaths: [path],
        frozenPaths: [],
        icon: null,
        iconSource: null,
        coverBlobRef: null,
        displayStyle: 'icon',
        iconTone: 3,
        tags: [],
      };
    } else if (call.command === 'read_skill_file') {
      value = '!no such file';
    }
    return typeof value === 'string' && value.startsWith('!') ? new Response(value.slice(1), { status: 500 }) : new Response(JSON.stringify(value));
  });
  return ipc;
}

function options(catalog: CatalogEntry[]) {
  const resolved: Array<{ preview: PublicationPreview; version: string; notes: string | null }> = [];
  const running = new Map<string, boolean>();
  const opts: ClaimFlowOptions = {
    ownerUserId: 'u1',
    personalWorkspaceId: 'ws-personal',
    prepareFailedText: '生成上传清单失败。',
    loadDetailFailedText: '读取技能详情失败。',
    loadCatalog: vi.fn(async () => catalog),
    onResolved: vi.fn(async (preview: PublicationPreview, version: string, notes: string | null) => {
      resolved.push({ preview, version, notes });
      return [];
    }),
    onIngested: vi.fn(async () => undefined),
    setRowOperation: (id, on) => running.set(id, on),
    onError: vi.fn(),
  };
  return { opts, resolved, running };
}

const ingestedPaths = (ipc: { calls: IpcCall[] }) =>
  ipc.calls.filter((call) => call.command === 'ingest_skill_into_library').map((call) => (call.args!.paths as string[])[0]);
const flush = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeHost();
});

describe('claiming scanned skills', () => {
  it('keeps what was ingested before a failure and ingests only the rest on the next confirmation', async () => {
    let failB = true;
    const ipc = setup({
      ingest: (path) => {
        if (path.endsWith('/b') && failB) {
          failB = false;
          return '!磁盘已满';
        }
        return undefined;
      },
    });
    const { opts, resolved, running } = options([]);
    render(<Harness options={opts} />);
    const skills = [group('a', 'v2.0.0'), group('b'), group('c')];
    act(() => flow.startClaim(skills));
    expect(flow.ingestDialog?.rows.map((row) => row.values.displayName)).toEqual(['a', 'b', 'c']);
    const rows = flow.ingestDialog!.rows;
    await act(() => flow.confirmIngest(rows, null));
    await flush();

    expect(ingestedPaths(ipc)).toEqual(['/p/.claude/skills/a', '/p/.claude/skills/b']);
    expect(opts.onIngested).toHaveBeenCalledWith(['lib-a']);
    expect(opts.onError).toHaveBeenCalledTimes(1);
    expect((opts.onError as ReturnType<typeof vi.fn>).mock.calls[0]![1]).toBe('生成上传清单失败。');
    expect(opts.onResolved).not.toHaveBeenCalled();
    // The dialog is back with the rows, and no row is left marked busy.
    expect(flow.ingestDialog).toMatchObject({ mode: 'claim', busy: false });
    expect([...running.values()].every((on) => !on)).toBe(true);

    await act(() => flow.confirmIngest(flow.ingestDialog!.rows, '第一次上传'));
    await flush();
    expect(ingestedPaths(ipc)).toEqual(['/p/.claude/skills/a', '/p/.claude/skills/b', '/p/.claude/skills/b', '/p/.claude/skills/c']);
    expect(resolved).toHaveLength(1);
    const { preview, version, notes } = resolved[0]!;
    expect(version).toBe('2.0.0');
    expect(notes).toBe('第一次上传');
    expect(preview.mode).toBe('claim');
    expect(preview.entries.map((entry) => entry.librarySource?.librarySkillId)).toEqual(['lib-a', 'lib-b', 'lib-c']);
    expect(preview.entries.map((entry) => entry.prepared[0]!.path)).toEqual([
      '/lib/.spaces/ws-personal/a',
      '/lib/.spaces/ws-personal/b',
      '/lib/.spaces/ws-personal/c',
    ]);
    // The project each copy was found in goes with its path, so the copy becomes a deployment.
    const firstIngest = ipc.calls.find((call) => call.command === 'ingest_skill_into_library')!.args!;
    expect(firstIngest.projectRoots).toEqual({ '/p/.claude/skills/a': '/p' });
    expect(firstIngest.workspaceId).toBe('ws-personal');
    expect(flow.ingestDialog).toBeNull();
  });

  it('asks about each similar cloud skill in turn before ingesting anything', async () => {
    const ipc = setup();
    const { opts, resolved } = options([cloudEntry('cs-a', 'a'), cloudEntry('cs-b', 'b')]);
    render(<Harness options={opts} />);
    act(() => flow.startClaim([group('a'), group('b')]));
    await act(() => flow.confirmIngest(flow.ingestDialog!.rows, null));

    expect(flow.ingestDialog).toBeNull();
    expect(flow.similarConflict?.conflict).toMatchObject({ localSkillName: 'a', candidate: { reason: 'same_name' } });
    act(() => flow.resolveSimilarConflict({ action: 'overwrite', cloudSkillId: 'cs-a' }));
    expect(flow.similarConflict?.conflict.localSkillName).toBe('b');
    expect(ingestedPaths(ipc)).toEqual([]);

    act(() => flow.resolveSimilarConflict({ action: 'create_new' }));
    await flush();
    expect(flow.similarConflict).toBeNull();
    expect(ingestedPaths(ipc)).toHaveLength(2);
    const entries = resolved[0]!.preview.entries;
    expect(entries.map((entry) => entry.claimTarget)).toEqual([{ action: 'overwrite', cloudSkillId: 'cs-a' }, { action: 'create_new' }]);
    expect(entries.map((entry) => entry.librarySource?.cloudSkillId)).toEqual(['cs-a', null]);
  });

  it('drops the late failure of a claim that a newer one replaced', async () => {
    let release: (value: unknown) => void = () => undefined;
    let first = true;
    setup({
      prepare: (paths) => {
        if (!first) return paths.map((path) => ({ manifest: manifestOf(path) }));
        first = false;
        return new Promise((resolve) => {
          release = resolve;
        }).then(() => []);
      },
    });
    const { opts } = options([]);
    render(<Harness options={opts} />);
    act(() => flow.startClaim([group('old')]));
    act(() => flow.startClaim([group('new')]));
    release(null);
    await flush();
    // The old preparation answered no entries (a failure), but the dialog belongs to the new claim.
    expect(opts.onError).not.toHaveBeenCalled();
    expect(flow.ingestDialog?.rows.map((row) => row.key)).toEqual(['scan:new']);
  });

  it('skips scanned skills without a content digest', () => {
    setup();
    const { opts } = options([]);
    render(<Harness options={opts} />);
    act(() => flow.startClaim([{ ...group('x'), contentHash: null }]));
    expect(flow.ingestDialog).toBeNull();
  });
});
