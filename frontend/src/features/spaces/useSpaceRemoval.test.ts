import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CloudSkillDeployments } from './installedTargets';
import { useSpaceRemoval, type RemovalSteps } from './useSpaceRemoval';

function setup(options: { refuse?: boolean; localFails?: boolean; owner?: string | null } = {}) {
  const log: string[] = [];
  const steps: RemovalSteps = {
    deleteSkill: vi.fn(async (ws, id) => {
      log.push(`delete ${ws}/${id}`);
      if (options.refuse) throw new Error('forbidden');
    }),
    removeFromLibrary: vi.fn(async (lib) => {
      log.push(`purge ${lib}`);
      if (options.localFails) throw new Error('disk');
    }),
    detach: vi.fn(async (owner, lib) => {
      log.push(`detach ${owner} ${lib}`);
      if (options.localFails) throw new Error('disk');
    }),
    refreshLibraryViews: vi.fn(async () => {
      log.push('views');
    }),
  };
  const deployments = new Map<string, CloudSkillDeployments>([['held', { librarySkillId: 'lib-held', targets: [] }]]);
  const outcomes: unknown[] = [];
  const removed: string[][] = [];
  const onLocalChanged = vi.fn();
  const refresh = vi.fn(async () => {
    log.push('page');
  });
  const owner = options.owner === undefined ? 'u1' : options.owner;
  const hook = renderHook(() =>
    useSpaceRemoval(
      'ws1',
      owner,
      deployments,
      refresh,
      { onOutcome: (o) => outcomes.push(o), onCloudRemoved: (ids) => removed.push(ids), onLocalChanged },
      steps,
    ),
  );
  return { hook, log, outcomes, removed, onLocalChanged };
}

async function removeOne(hook: ReturnType<typeof setup>['hook'], id: string, action: 'detach' | 'purge') {
  act(() => hook.result.current.open(id));
  let answer = false;
  await act(async () => {
    answer = await hook.result.current.resolve(action);
  });
  return answer;
}

describe('space removal', () => {
  it.each([
    ['detach keeps a standalone copy', 'held', 'detach', ['delete ws1/held', 'detach u1 lib-held']],
    ['purge deletes the library copy', 'held', 'purge', ['delete ws1/held', 'purge lib-held']],
    ['a skill without a library copy is only deleted in the cloud', 'cloud-only', 'detach', ['delete ws1/cloud-only']],
  ] as const)('%s', async (_name, id, action, expectedSteps) => {
    const { hook, log, outcomes, removed, onLocalChanged } = setup();
    expect(await removeOne(hook, id, action)).toBe(true);
    expect(log.filter((line) => line !== 'views' && line !== 'page')).toEqual(expectedSteps);
    expect(log).toEqual(expect.arrayContaining(['views', 'page']));
    expect(outcomes).toEqual([{ kind: 'success', count: 1 }]);
    expect(removed).toEqual([[id]]);
    expect(onLocalChanged).toHaveBeenCalledOnce();
    expect(hook.result.current).toMatchObject({ pendingSkillIds: [], busy: false, pendingAction: null });
  });

  it('changes nothing locally when the service refuses the deletion', async () => {
    const { hook, log, outcomes, removed } = setup({ refuse: true });
    expect(await removeOne(hook, 'held', 'purge')).toBe(false);
    expect(log).toEqual(['delete ws1/held']);
    expect(outcomes).toEqual([{ kind: 'error', count: 1, error: new Error('forbidden') }]);
    expect(removed).toEqual([]);
    // The question stays open so the user can try again or cancel.
    expect(hook.result.current.pendingSkillIds).toEqual(['held']);
    expect(hook.result.current.busy).toBe(false);
  });

  it('reports a local failure after the cloud deletion and still refreshes', async () => {
    const { hook, log, outcomes, removed } = setup({ localFails: true });
    expect(await removeOne(hook, 'held', 'detach')).toBe(false);
    expect(log).toEqual(expect.arrayContaining(['delete ws1/held', 'views', 'page']));
    expect(outcomes).toEqual([{ kind: 'error', count: 1, error: new Error('disk') }]);
    expect(removed).toEqual([['held']]);
  });

  it('does not detach without a signed-in owner', async () => {
    const { hook, log } = setup({ owner: null });
    expect(await removeOne(hook, 'held', 'detach')).toBe(true);
    expect(log).not.toContain('detach u1 lib-held');
    expect(log[0]).toBe('delete ws1/held');
  });
});
