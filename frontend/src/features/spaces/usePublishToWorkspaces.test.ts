import { act, renderHook } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CloudWorkspace } from '../../cloud';
import { jsonAnswer, stubService } from '../../cloud/client/testService';
import '../../i18n';
import { ToastProvider } from '../../ui';
import { findConflicts, publishableTargets, usePublishToWorkspaces } from './usePublishToWorkspaces';

const ws = (id: string, workspaceType: CloudWorkspace['workspaceType'], role: CloudWorkspace['role']) =>
  ({ id, name: id, workspaceType, role }) as CloudWorkspace;

describe('publishing targets and conflicts', () => {
  it('offers teams or circles where the user may publish, never as a viewer', () => {
    const all = [ws('t1', 'team', 'member'), ws('t2', 'team', 'viewer'), ws('c1', 'creator', 'owner'), ws('p', 'personal', 'owner')];
    expect(publishableTargets(all, 'team').map((w) => w.id)).toEqual(['t1']);
    expect(publishableTargets(all, 'circle').map((w) => w.id)).toEqual(['c1']);
  });

  it('asks only where the same slug holds other content', async () => {
    const indexes: Record<string, Array<{ slug: string; name: string; latestContentHash: string | null }>> = {
      same: [{ slug: 'notes', name: 'Notes', latestContentHash: 'h1' }],
      other: [{ slug: 'notes', name: 'Team Notes', latestContentHash: 'h2' }],
      none: [{ slug: 'else', name: 'Else', latestContentHash: 'h2' }],
    };
    const load = async (id: string) => {
      if (id === 'down') throw new Error('unavailable');
      return indexes[id] ?? [];
    };
    const targets = ['same', 'other', 'none', 'down'].map((id) => ws(id, 'team', 'member'));
    const skill = { id: 's', name: 'Notes', slug: 'notes', contentHash: 'h1' };
    expect(await findConflicts(targets, skill, load)).toEqual([{ workspaceId: 'other', workspaceName: 'other', slug: 'notes', name: 'Team Notes' }]);
    expect(await findConflicts(targets, { ...skill, slug: '' }, load)).toEqual([]);
  });
});

describe('publishing to teams', () => {
  afterEach(() => vi.unstubAllGlobals());
  const wrapper = ({ children }: { children: ReactNode }) => createElement(ToastProvider, null, children);
  const toasts = () => [...document.querySelectorAll('.ui-toast__message')].map((node) => node.textContent);
  const teams = [ws('t1', 'team', 'member'), ws('t2', 'team', 'admin')];
  const cloudSkill = (id: string) => ({ id, workspaceId: 't1', name: 'Notes', slug: 'notes', tags: [] });

  it('never looks for conflicts of a skill without a slug, and asks for every target when the service refuses', async () => {
    const { sent } = stubService(() => jsonAnswer({ code: 'PUBLISH_TARGET_CONFLICT', message: 'exists' }, 409));
    const { result } = renderHook(() => usePublishToWorkspaces('team', 'u1', teams, vi.fn(), vi.fn()), { wrapper });
    let done: boolean | undefined;
    await act(async () => {
      done = await result.current.publish(teams, { id: 's', name: 'Notes', slug: '', contentHash: 'h1' }, false);
    });
    expect(done).toBe(false);
    expect(sent.some((request) => request.path.includes('sync-index'))).toBe(false);
    expect(result.current.pendingOverwrite?.conflicts).toEqual([
      { workspaceId: 't1', workspaceName: 't1', slug: '', name: 'Notes' },
      { workspaceId: 't2', workspaceName: 't2', slug: '', name: 'Notes' },
    ]);
    expect(toasts()).toEqual([]);
  });

  it('tells of one review and one publication when one of two teams holds the version for review', async () => {
    stubService((request) =>
      request.path.startsWith('/v1/workspaces/t1/')
        ? jsonAnswer({ skillId: 'k1', versionId: 'v1', retryAfterSeconds: 600 }, 202)
        : jsonAnswer(cloudSkill('k2')),
    );
    const onPublished = vi.fn();
    const { result } = renderHook(() => usePublishToWorkspaces('team', 'u1', teams, onPublished, vi.fn()), { wrapper });
    await act(async () => {
      await result.current.publish(teams, { id: 's', name: 'Notes', slug: '', contentHash: 'h1' }, false);
    });
    expect(toasts()).toEqual(['Notes 已提交内容审核，通过后自动上架。', 'Notes 已发布到团队，安装后落本机。']);
    expect(onPublished).toHaveBeenCalledTimes(1);
    expect(onPublished.mock.calls[0]?.[0]).toMatchObject({ id: 'k2' });
  });
});
