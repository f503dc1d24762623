import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetCloudClientForTests } from '../client/request';
import { jsonAnswer, stubService } from '../client/testService';
import { creationBody, creationFailureKey, mayCreateTeam, useWorkspaceActions } from './workspaceActions';

beforeEach(() => resetCloudClientForTests());
afterEach(() => vi.unstubAllGlobals());

describe('free-team quota', () => {
  it.each([
    [{ maxFreeCreations: 0, ownedTeams: 9 }, 200, true],
    [{ maxFreeCreations: 2, ownedTeams: 1 }, 200, true],
    [{ maxFreeCreations: 2, ownedTeams: 2 }, 200, false],
    [{ code: 'INTERNAL_ERROR' }, 500, true],
  ])('%j (%s) lets the dialog open: %s', async (answer, status, allowed) => {
    stubService(() => jsonAnswer(answer, status));
    await expect(mayCreateTeam()).resolves.toBe(allowed);
  });
});

describe('creating a workspace', () => {
  it('trims the request and leaves out empty fields', () => {
    expect(creationBody({ name: '  设计组 ', workspaceType: 'team', description: '   ' })).toEqual({ name: '设计组', workspaceType: 'team' });
    expect(creationBody({ name: 'a', workspaceType: 'creator', description: ' d ', avatarBlobHash: 'f'.repeat(64) })).toEqual({
      name: 'a',
      workspaceType: 'creator',
      description: 'd',
      avatarBlobHash: 'f'.repeat(64),
    });
  });

  it.each([
    [{ code: 'upgrade_required', feature: 'creator_space', usage: 0, limit: 0 }, 'teamSkills.creatorCreateSubscriptionRequired'],
    [{ code: 'upgrade_required', feature: 'team_create', usage: 2, limit: 2 }, 'teamSkills.operationFailed'],
  ])('reports a 402 %j with %s', async (body, key) => {
    stubService(() => jsonAnswer(body, 402));
    const onError = vi.fn();
    const refresh = vi.fn(async () => undefined);
    const { result } = renderHook(() => useWorkspaceActions(null, refresh, onError));
    let created: boolean | undefined;
    await act(async () => {
      created = await result.current.create({ name: 'x', workspaceType: 'creator' });
    });
    expect(created).toBe(false);
    expect(onError).toHaveBeenCalledWith('create', expect.anything());
    expect(creationFailureKey(onError.mock.calls[0]?.[1])).toBe(key);
    expect(refresh).not.toHaveBeenCalled();
  });

  it('refuses a blank name without a request, and selects the new workspace after creating it', async () => {
    const { sent } = stubService(() => jsonAnswer({ id: 'ws9', workspaceType: 'team', name: 'x', role: 'owner' }, 201));
    const refresh = vi.fn(async () => undefined);
    const { result } = renderHook(() => useWorkspaceActions(null, refresh, vi.fn()));
    await act(async () => {
      expect(await result.current.create({ name: '   ', workspaceType: 'team' })).toBe(false);
    });
    expect(sent).toHaveLength(0);
    await act(async () => {
      expect(await result.current.create({ name: 'x', workspaceType: 'team' })).toBe(true);
    });
    expect(refresh).toHaveBeenCalledWith('ws9');
  });
});
