// The signed-in user's workspaces in the workspace store: loaded on mount and on a change of
// user, refreshed on demand, and kept fresh by a poll while the main window is open.

import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useWorkspaceStore, type WorkspaceRecord } from '../../stores';
import { listWorkspaces } from '../client/endpoints';
import type { CloudWorkspace } from '../client/records';

const POLL_MS = 30000;
const MIN_GAP_MS = 5000;

let refreshCount = 0;

export async function refreshWorkspaces(userId: string, selectId?: string): Promise<void> {
  const store = useWorkspaceStore.getState();
  const mine = (refreshCount += 1);
  store.setLoading(userId, true);
  store.setError(userId, null);
  try {
    const workspaces = await listWorkspaces();
    if (mine !== refreshCount) return;
    useWorkspaceStore.getState().replaceWorkspaces(userId, workspaces as unknown as WorkspaceRecord[]);
    if (selectId !== undefined) useWorkspaceStore.getState().selectTeamWorkspace(userId, selectId);
  } catch (error) {
    if (mine !== refreshCount) return;
    const message = error instanceof Error && error.message !== '' ? error.message : 'Unable to load workspaces';
    useWorkspaceStore.getState().setError(userId, message);
  } finally {
    if (mine === refreshCount) useWorkspaceStore.getState().setLoading(userId, false);
  }
}

export function useWorkspaces(userId: string | null) {
  const workspaces = useWorkspaceStore((state) => (state.ownerUserId === userId ? state.workspaces : null)) as CloudWorkspace[] | null;
  const loading = useWorkspaceStore((state) => state.loading);
  const error = useWorkspaceStore((state) => state.error);
  const currentId = useWorkspaceStore((state) => state.currentTeamWorkspaceId);

  useEffect(() => {
    if (!userId) return;
    useWorkspaceStore.getState().activateWorkspaceScope(userId);
    void refreshWorkspaces(userId);
  }, [userId]);

  const refresh = useCallback((selectId?: string) => (userId ? refreshWorkspaces(userId, selectId) : Promise.resolve()), [userId]);
  const selectTeamWorkspace = useCallback((id: string | null) => userId && useWorkspaceStore.getState().selectTeamWorkspace(userId, id), [userId]);

  return useMemo(() => {
    const list = workspaces ?? [];
    return {
      workspaces: list,
      personalWorkspace: list.find((w) => w.workspaceType === 'personal') ?? null,
      teamWorkspaces: list.filter((w) => w.workspaceType === 'team'),
      currentTeamWorkspace: list.find((w) => w.id === currentId && (w.workspaceType === 'team' || w.workspaceType === 'creator')) ?? null,
      loading,
      error,
      refresh,
      selectTeamWorkspace,
    };
  }, [workspaces, currentId, loading, error, refresh, selectTeamWorkspace]);
}

export function useWorkspacePolling(userId: string | null): void {
  const state = useRef({ inFlight: false, lastStart: 0 });
  useEffect(() => {
    if (!userId) return;
    state.current.lastStart = Date.now();
    const run = async () => {
      const now = Date.now();
      if (state.current.inFlight || now - state.current.lastStart < MIN_GAP_MS) return;
      state.current.inFlight = true;
      state.current.lastStart = now;
      try {
        const workspaces = await listWorkspaces();
        useWorkspaceStore.getState().replaceWorkspaces(userId, workspaces as unknown as WorkspaceRecord[]);
      } catch {
        /* the next poll tries again */
      } finally {
        state.current.inFlight = false;
      }
    };
    const timer = setInterval(() => void run(), POLL_MS);
    const onFocus = () => void run();
    window.addEventListener('focus', onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [userId]);
}
