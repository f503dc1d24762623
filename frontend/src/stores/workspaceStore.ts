// The signed-in user's workspaces. Every write names the user it was fetched for, so an answer that
// arrives after a sign-out or a switch of account cannot land in the next user's list.

import { create } from 'zustand';

export type WorkspaceType = 'personal' | 'team' | 'creator';

export interface WorkspaceRecord {
  id: string;
  name: string;
  workspaceType: WorkspaceType;
  [field: string]: unknown;
}

interface WorkspaceFields {
  ownerUserId: string | null;
  workspaces: WorkspaceRecord[];
  loading: boolean;
  error: unknown;
  currentTeamWorkspaceId: string | null;
}

export interface WorkspaceState extends WorkspaceFields {
  activateWorkspaceScope(userId: string): void;
  setLoading(userId: string, loading: boolean): void;
  setError(userId: string, error: unknown): void;
  replaceWorkspaces(userId: string, workspaces: WorkspaceRecord[]): void;
  selectTeamWorkspace(userId: string, id: string | null): void;
  resetWorkspaces(): void;
}

const EMPTY: WorkspaceFields = {
  ownerUserId: null,
  workspaces: [],
  loading: false,
  error: null,
  currentTeamWorkspaceId: null,
};

const isSharedSpace = (workspace: WorkspaceRecord) => workspace.workspaceType === 'team' || workspace.workspaceType === 'creator';

export function pickTeamWorkspace(workspaces: readonly WorkspaceRecord[], currentId: string | null): string | null {
  if (currentId !== null && workspaces.some((w) => w.id === currentId && isSharedSpace(w))) return currentId;
  return (workspaces.find((w) => w.workspaceType === 'team') ?? workspaces.find(isSharedSpace))?.id ?? null;
}

export const useWorkspaceStore = create<WorkspaceState>()((set, get) => ({
  ...EMPTY,
  activateWorkspaceScope(userId) {
    if (get().ownerUserId !== userId) set({ ...EMPTY, ownerUserId: userId });
  },
  setLoading(userId, loading) {
    if (get().ownerUserId === userId) set({ loading });
  },
  setError(userId, error) {
    if (get().ownerUserId === userId) set({ error });
  },
  replaceWorkspaces(userId, workspaces) {
    if (get().ownerUserId !== userId) return;
    set({ workspaces, currentTeamWorkspaceId: pickTeamWorkspace(workspaces, get().currentTeamWorkspaceId) });
  },
  selectTeamWorkspace(userId, id) {
    const state = get();
    if (state.ownerUserId !== userId) return;
    const known = id !== null && state.workspaces.some((w) => w.id === id && isSharedSpace(w));
    set({ currentTeamWorkspaceId: known ? id : null });
  },
  resetWorkspaces: () => set({ ...EMPTY }),
}));

// The workspace ids the back end may show library skills for; null means "no restriction known".
export function visibleWorkspaceIds(userId: string | null | undefined, state: WorkspaceFields = useWorkspaceStore.getState()): string[] | null {
  if (!userId || state.ownerUserId !== userId || state.workspaces.length === 0) return null;
  return state.workspaces.map((w) => w.id);
}
