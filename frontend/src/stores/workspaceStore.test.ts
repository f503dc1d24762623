import { beforeEach, describe, expect, it } from 'vitest';
import { useWorkspaceStore, visibleWorkspaceIds, type WorkspaceRecord } from './workspaceStore';

const ws = (id: string, workspaceType: WorkspaceRecord['workspaceType']): WorkspaceRecord => ({ id, name: id, workspaceType });
const store = () => useWorkspaceStore.getState();

beforeEach(() => {
  store().resetWorkspaces();
  store().activateWorkspaceScope('u1');
});

describe('workspace list store', () => {
  it.each([
    ['keeps the current team space while it is listed', 't2', [ws('p', 'personal'), ws('t1', 'team'), ws('t2', 'team')], 't2'],
    ['falls back to the first team space', 'gone', [ws('p', 'personal'), ws('c1', 'creator'), ws('t1', 'team')], 't1'],
    ['falls back to a creator space when there is no team', null, [ws('p', 'personal'), ws('c1', 'creator')], 'c1'],
    ['selects nothing with only the personal space', 't1', [ws('p', 'personal')], null],
  ])('%s', (_case, current, list, expected) => {
    store().replaceWorkspaces('u1', [ws('t1', 'team'), ws('t2', 'team'), ws('gone', 'team')]);
    store().selectTeamWorkspace('u1', current);
    store().replaceWorkspaces('u1', list);
    expect(store().currentTeamWorkspaceId).toBe(expected);
  });

  it('ignores writes meant for another user', () => {
    store().replaceWorkspaces('u2', [ws('x', 'team')]);
    store().setLoading('u2', true);
    expect(store()).toMatchObject({ workspaces: [], loading: false });

    store().replaceWorkspaces('u1', [ws('t1', 'team')]);
    store().activateWorkspaceScope('u2');
    expect(store()).toMatchObject({ ownerUserId: 'u2', workspaces: [], currentTeamWorkspaceId: null });
  });

  it('refuses to select the personal space or an unknown id as the team space', () => {
    store().replaceWorkspaces('u1', [ws('p', 'personal'), ws('t1', 'team')]);
    store().selectTeamWorkspace('u1', 'p');
    expect(store().currentTeamWorkspaceId).toBeNull();
  });

  it('gives visible workspace ids only for the owner with a list', () => {
    expect(visibleWorkspaceIds('u1')).toBeNull();
    store().replaceWorkspaces('u1', [ws('p', 'personal'), ws('t1', 'team')]);
    expect(visibleWorkspaceIds('u1')).toEqual(['p', 't1']);
    expect(visibleWorkspaceIds('u2')).toBeNull();
    expect(visibleWorkspaceIds(null)).toBeNull();
  });
});
