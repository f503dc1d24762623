import { describe, expect, it, vi } from 'vitest';
import type { CloudClaimCandidate, CloudClaimConfirmation, CloudClaimResult } from '../../bridge';
import type { WorkspaceRecord } from '../../stores';
import type { CloudVersion } from '../client/records';
import { CloudReclaim, reclaimWorkspaces, type ReclaimDeps, type ReclaimInput, type ReclaimState } from './reclaim';
import type { SyncIndexItem } from './syncIndex';

const workspaces: WorkspaceRecord[] = [
  { id: 'ws-p', name: '个人', workspaceType: 'personal' },
  { id: 'ws-t', name: 'Team', workspaceType: 'team' },
];

const item = (skillId: string, workspaceId: string, latestVersionId: string | null): SyncIndexItem => ({
  skillId,
  workspaceId,
  latestVersionId,
  latestVersionNo: latestVersionId ? 3 : null,
  latestContentHash: latestVersionId ? `h-${skillId}-3` : null,
  name: `Name ${skillId}`,
  slug: `slug-${skillId}`,
  description: 'd',
  icon: null,
  cover: 'blob:abc',
  displayStyle: null,
  tags: ['dev'],
});

const items = [item('a', 'ws-p', 'va3'), item('b', 'ws-p', 'vb3'), item('c', 'ws-t', 'vc3'), item('empty', 'ws-t', null)];

const candidate = (relPath: string, cloudSkillId: string, localHash: string): CloudClaimCandidate => ({
  relPath,
  localTitle: relPath,
  slug: relPath,
  workspaceId: 'ws-p',
  workspaceType: 'personal',
  cloudSkillId,
  cloudSkillName: null,
  cloudSlug: `slug-${cloudSkillId}`,
  localHash,
  localUpdatedAt: '',
  cloudLatestVersionId: `v${cloudSkillId}3`,
  cloudLatestVersionNo: '3',
  cloudLatestHash: `h-${cloudSkillId}-3`,
  listing: { name: 'n', description: 'd', version: '3' },
});

const version = (skillId: string, n: number): CloudVersion =>
  ({ id: `v${skillId}${n}`, skillId, versionNo: n, contentHash: `h-${skillId}-${n}` }) as CloudVersion;

const answer = (patch: Partial<CloudClaimResult> = {}): CloudClaimResult => ({
  claimed: [],
  createdRecords: 0,
  needsConfirmation: [],
  conflicts: [],
  cloudMissing: [],
  skippedWorkspaces: [],
  errors: [],
  ...patch,
});

const claimed = (relPath: string) => ({
  relPath,
  slug: relPath,
  workspaceId: 'ws-p',
  cloudSkillId: 'x',
  versionId: 'v',
  versionNo: '1',
  matchKind: 'older' as const,
});

type Overrides = { [K in Exclude<keyof ReclaimDeps, 'publish'>]?: ReclaimDeps[K] };

function harness(overrides: Overrides = {}) {
  let state: ReclaimState | null = null;
  const deps = {
    reconcile: vi.fn<ReclaimDeps['reconcile']>(overrides.reconcile ?? (async () => answer())),
    confirm: vi.fn<ReclaimDeps['confirm']>(overrides.confirm ?? (async () => answer())),
    listVersions: vi.fn<ReclaimDeps['listVersions']>(overrides.listVersions ?? (async () => [])),
    onRecovered: vi.fn<ReclaimDeps['onRecovered']>(),
    claimedToast: vi.fn<ReclaimDeps['claimedToast']>(),
    summaryToast: vi.fn<ReclaimDeps['summaryToast']>(),
    failure: vi.fn<ReclaimDeps['failure']>(),
    publish: (next: ReclaimState) => {
      state = next;
    },
  };
  const reclaim = new CloudReclaim(deps);
  const input = (patch: Partial<ReclaimInput> = {}): ReclaimInput => ({ ownerUserId: 'u1', workspaces, items, ready: true, ...patch });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { deps, reclaim, input, settle, state: () => state! };
}

describe('reclaim workspaces sent to the back end', () => {
  it('lists every workspace with its skills that have a latest version and their listing at that version', () => {
    const sent = reclaimWorkspaces(workspaces, items);
    expect(sent.map((w) => [w.workspaceId, w.workspaceType, w.skills.map((s) => s.cloudSkillId)])).toEqual([
      ['ws-p', 'personal', ['a', 'b']],
      ['ws-t', 'team', ['c']],
    ]);
    const first = sent[0]!.skills[0]!;
    expect(first).toMatchObject({ slug: 'slug-a', latestVersionId: 'va3', latestVersionNo: '3', latestHash: 'h-a-3' });
    expect(first.listing).toMatchObject({ version: '3', displayStyle: 'cover', cover: 'blob:abc', tags: ['dev'] });
    expect(first).not.toHaveProperty('versions');
  });
});

describe('reclaim scan', () => {
  it('links a copy equal to an older version without asking and offers the rest', async () => {
    const older = candidate('older', 'a', 'h-a-1');
    const other = candidate('other', 'b', 'h-local');
    const unlisted = candidate('unlisted', 'c', 'h-c-1');
    const h = harness({
      reconcile: async () => answer({ claimed: [claimed('exact')], needsConfirmation: [older, other, unlisted] }),
      listVersions: async (_ws: string, skillId: string) => {
        if (skillId === 'c') throw new Error('offline');
        return [version(skillId, 1), version(skillId, 2), version(skillId, 3)];
      },
      confirm: async () => answer({ claimed: [claimed('older')] }),
    });
    h.reclaim.update(h.input());
    await h.settle();

    const decisions = h.deps.confirm.mock.calls[0]![1] as CloudClaimConfirmation[];
    expect(decisions).toHaveLength(1);
    expect(decisions[0]).toMatchObject({
      relPath: 'older',
      baseVersionId: 'va1',
      baseVersionNo: '1',
      baseHash: 'h-a-1',
      latestVersionId: 'va3',
      latestHash: 'h-a-3',
      action: 'associate',
      listing: { version: '1' },
    });
    expect(decisions[0]!.versions).toHaveLength(3);
    expect(h.state().candidates.map((c) => c.relPath)).toEqual(['other', 'unlisted']);
    expect(h.deps.claimedToast).toHaveBeenCalledWith(2);
    expect(h.deps.onRecovered).toHaveBeenCalledTimes(1);
  });

  it('scans once per key, again on request, and does not offer dismissed candidates unless their content changed', async () => {
    let localHash = 'h-1';
    const h = harness({ reconcile: async () => answer({ needsConfirmation: [candidate('x', 'a', localHash)] }) });
    h.reclaim.update(h.input());
    await h.settle();
    h.reclaim.update(h.input());
    await h.settle();
    expect(h.deps.reconcile).toHaveBeenCalledTimes(1);
    expect(h.state().candidates).toHaveLength(1);

    h.reclaim.dismiss();
    h.reclaim.syncNow();
    await h.settle();
    expect(h.deps.reconcile).toHaveBeenCalledTimes(2);
    expect(h.state().candidates).toEqual([]);

    localHash = 'h-2';
    h.reclaim.syncNow();
    await h.settle();
    expect(h.state().candidates.map((c) => c.localHash)).toEqual(['h-2']);
  });

  it('does not scan before the index is ready or without workspaces', async () => {
    const h = harness();
    h.reclaim.update(h.input({ ready: false }));
    h.reclaim.update(h.input({ workspaces: [] }));
    h.reclaim.update(h.input({ ownerUserId: null }));
    await h.settle();
    expect(h.deps.reconcile).not.toHaveBeenCalled();
  });

  it('shows the summary of conflicts once until it changes', async () => {
    let conflicts = 2;
    const h = harness({
      reconcile: async () => answer({ conflicts: Array.from({ length: conflicts }, (_, i) => candidate(`c${i}`, 'a', 'h')) }),
    });
    h.reclaim.update(h.input());
    await h.settle();
    h.reclaim.syncNow();
    await h.settle();
    expect(h.deps.summaryToast.mock.calls).toEqual([[2, 0]]);
    expect(h.deps.claimedToast).not.toHaveBeenCalled();
    conflicts = 0;
    h.reclaim.syncNow();
    await h.settle();
    conflicts = 2;
    h.reclaim.syncNow();
    await h.settle();
    expect(h.deps.summaryToast.mock.calls).toEqual([
      [2, 0],
      [2, 0],
    ]);
  });

  it('reports a failed reconcile and scans the same key again on the next trigger', async () => {
    const reconcile = vi.fn<ReclaimDeps['reconcile']>().mockRejectedValueOnce(new Error('db')).mockResolvedValue(answer());
    const h = harness({ reconcile });
    h.reclaim.update(h.input());
    await h.settle();
    expect(h.deps.failure).toHaveBeenCalledWith(expect.any(Error), 'cloud-reclaim-scan');
    h.reclaim.update(h.input());
    await h.settle();
    expect(reconcile).toHaveBeenCalledTimes(2);
  });

  it('drops the answer of a scan that started for another user', async () => {
    let release: (value: CloudClaimResult) => void = () => undefined;
    const h = harness({
      reconcile: () => new Promise<CloudClaimResult>((resolve) => (release = resolve)),
    });
    h.reclaim.update(h.input());
    h.reclaim.update(h.input({ ownerUserId: 'u2', ready: false }));
    release(answer({ claimed: [claimed('x')], needsConfirmation: [candidate('y', 'a', 'h')] }));
    await h.settle();
    expect(h.state().candidates).toEqual([]);
    expect(h.deps.claimedToast).not.toHaveBeenCalled();
    expect(h.deps.onRecovered).not.toHaveBeenCalled();
  });
});

describe('reclaim confirmation', () => {
  async function offered(confirm: ReclaimDeps['confirm']) {
    const h = harness({
      reconcile: async () =>
        answer({
          needsConfirmation: [candidate('one', 'a', 'l1'), candidate('two', 'b', 'l2'), candidate('three', 'c', 'l3'), candidate('four', 'a', 'l4')],
        }),
      confirm,
    });
    h.reclaim.update(h.input());
    await h.settle();
    return h;
  }

  it('links the selected at the cloud latest version, keeps only the failed one and dismisses the unselected', async () => {
    const h = await offered(async () => answer({ claimed: [claimed('one'), claimed('two')], errors: [{ relPath: 'three', message: 'locked' }] }));
    await h.reclaim.confirmSelected(new Set(['one', 'two', 'three']));

    const decisions = h.deps.confirm.mock.calls[0]![1];
    expect(decisions.map((d) => [d.relPath, d.baseVersionId, d.baseHash, d.versions])).toEqual([
      ['one', 'va3', 'h-a-3', []],
      ['two', 'vb3', 'h-b-3', []],
      ['three', 'vc3', 'h-c-3', []],
    ]);
    expect(h.state().candidates.map((c) => c.relPath)).toEqual(['three']);
    expect(h.state().busy).toBe(false);
    expect(h.deps.claimedToast).toHaveBeenCalledWith(2);
    expect(h.deps.onRecovered).toHaveBeenCalledTimes(1);
    expect(h.deps.failure).not.toHaveBeenCalled();

    // "four" was not chosen: it is not offered again by a later scan.
    h.reclaim.syncNow();
    await h.settle();
    expect(h.state().candidates.map((c) => c.relPath)).toEqual(['one', 'two', 'three']);
  });

  it('reports a confirmation that linked nothing and keeps the candidates when the call fails', async () => {
    const onlyErrors = await offered(async () => answer({ errors: [{ relPath: 'one', message: 'locked' }] }));
    await onlyErrors.reclaim.confirmSelected(new Set(['one']));
    expect(onlyErrors.deps.failure).toHaveBeenCalledWith(expect.objectContaining({ message: 'locked' }), 'cloud-reclaim-confirm');
    expect(onlyErrors.state().candidates.map((c) => c.relPath)).toEqual(['one']);

    const thrown = await offered(async () => {
      throw new Error('ipc');
    });
    await thrown.reclaim.confirmSelected(new Set(['two', 'four']));
    expect(thrown.deps.failure).toHaveBeenCalledWith(expect.objectContaining({ message: 'ipc' }), 'cloud-reclaim-confirm');
    expect(thrown.state().candidates.map((c) => c.relPath)).toEqual(['two', 'four']);
    expect(thrown.state().busy).toBe(false);
  });

  it('closes without a call when nothing is selected', async () => {
    const h = await offered(async () => answer());
    await h.reclaim.confirmSelected(new Set());
    expect(h.deps.confirm).not.toHaveBeenCalled();
    expect(h.state().candidates).toEqual([]);
  });
});
