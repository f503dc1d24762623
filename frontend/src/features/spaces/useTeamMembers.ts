// The members of a team workspace and the actions on them: role changes, removal, handing over
// ownership and leaving. One action runs at a time; answers for an older workspace are dropped.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { cloudApi, type CloudMember, type CloudWorkspace, type WorkspaceRole } from '../../cloud';

export interface MemberSteps {
  listMembers: (workspaceId: string) => Promise<CloudMember[]>;
  updateMemberRole: (workspaceId: string, userId: string, role: WorkspaceRole) => Promise<void>;
  removeMember: (workspaceId: string, userId: string) => Promise<void>;
  transferOwnership: (workspaceId: string, userId: string) => Promise<void>;
  leaveWorkspace: (workspaceId: string) => Promise<void>;
}

const CLOUD_STEPS: MemberSteps = {
  listMembers: (id) => cloudApi.listMembers(id),
  updateMemberRole: (id, user, role) => cloudApi.updateMemberRole(id, user, role),
  removeMember: (id, user) => cloudApi.removeMember(id, user),
  transferOwnership: (id, user) => cloudApi.transferOwnership(id, user),
  leaveWorkspace: (id) => cloudApi.leaveWorkspace(id),
};

export function useTeamMembers(
  workspace: Pick<CloudWorkspace, 'id'> | null,
  refreshWorkspaceCatalog: (selectId?: string) => Promise<unknown>,
  onError: (error: unknown) => void,
  steps: MemberSteps = CLOUD_STEPS,
) {
  const workspaceId = workspace?.id ?? null;
  const [open, setOpen] = useState(false);
  const [members, setMembers] = useState<CloudMember[]>([]);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [pendingRemoval, setPendingRemoval] = useState<CloudMember | null>(null);
  const [pendingTransfer, setPendingTransfer] = useState<CloudMember | null>(null);
  const [pendingLeave, setPendingLeave] = useState(false);
  const ticket = useRef(0);
  const busyRef = useRef<string | null>(null);
  const latest = useRef({ onError, refreshWorkspaceCatalog, steps });
  useLayoutEffect(() => {
    latest.current = { onError, refreshWorkspaceCatalog, steps };
  });

  const reset = useCallback(() => {
    ticket.current += 1;
    setMembers([]);
    setLoading(false);
    setPendingRemoval(null);
    setPendingTransfer(null);
    setPendingLeave(false);
  }, []);

  // Loads the members; the caller has already shown the loading state.
  const fetchMembers = useCallback(async () => {
    if (!workspaceId) return;
    const mine = ++ticket.current;
    try {
      const answer = await latest.current.steps.listMembers(workspaceId);
      if (mine === ticket.current) setMembers(answer);
    } catch (failure) {
      if (mine === ticket.current) latest.current.onError(failure);
    } finally {
      if (mine === ticket.current) setLoading(false);
    }
  }, [workspaceId]);

  const load = useCallback(async () => {
    setLoading(true);
    await fetchMembers();
  }, [fetchMembers]);

  // A change of workspace starts over; every opening and every workspace loads the members.
  const [shownFor, setShownFor] = useState<{ workspaceId: string | null; open: boolean } | null>(null);
  if (shownFor?.workspaceId !== workspaceId || shownFor.open !== open) {
    const changed = shownFor !== null && shownFor.workspaceId !== workspaceId;
    setShownFor({ workspaceId, open: changed ? false : open });
    if (changed) {
      setMembers([]);
      setPendingRemoval(null);
      setPendingTransfer(null);
      setPendingLeave(false);
      setOpen(false);
    }
    if (workspaceId) setLoading(true);
  }

  useEffect(() => {
    if (workspaceId) void fetchMembers();
  }, [open, workspaceId, fetchMembers]);

  const act = useCallback(
    async (userId: string, call: (id: string) => Promise<void>, after?: () => void) => {
      if (!workspaceId || busyRef.current !== null) return false;
      busyRef.current = userId;
      setBusy(userId);
      try {
        await call(workspaceId);
      } catch (failure) {
        latest.current.onError(failure);
        return false;
      } finally {
        busyRef.current = null;
        setBusy(null);
      }
      after?.();
      try {
        await Promise.all([load(), latest.current.refreshWorkspaceCatalog(workspaceId)]);
      } catch (failure) {
        latest.current.onError(failure);
      }
      return true;
    },
    [workspaceId, load],
  );

  const changeRole = useCallback(
    (member: CloudMember, role: WorkspaceRole) => act(member.userId, (id) => latest.current.steps.updateMemberRole(id, member.userId, role)),
    [act],
  );
  const removeMember = useCallback(
    (member: CloudMember) =>
      act(
        member.userId,
        (id) => latest.current.steps.removeMember(id, member.userId),
        () => setPendingRemoval(null),
      ),
    [act],
  );
  const transferOwnership = useCallback(
    (member: CloudMember) =>
      act(
        member.userId,
        (id) => latest.current.steps.transferOwnership(id, member.userId),
        () => setPendingTransfer(null),
      ),
    [act],
  );

  const leave = useCallback(async () => {
    if (!workspaceId || busyRef.current !== null) return false;
    busyRef.current = 'leave';
    setBusy('leave');
    try {
      await latest.current.steps.leaveWorkspace(workspaceId);
    } catch (failure) {
      latest.current.onError(failure);
      return false;
    } finally {
      busyRef.current = null;
      setBusy(null);
    }
    setPendingLeave(false);
    setOpen(false);
    try {
      await latest.current.refreshWorkspaceCatalog();
    } catch (failure) {
      latest.current.onError(failure);
    }
    return true;
  }, [workspaceId]);

  return {
    open,
    members,
    loading,
    busy,
    pendingRemoval,
    pendingTransfer,
    pendingLeave,
    openDialog: useCallback(() => setOpen(true), []),
    closeDialog: useCallback(() => setOpen(false), []),
    reset,
    changeRole,
    removeMember,
    transferOwnership,
    leave,
    setPendingRemoval,
    setPendingTransfer,
    setPendingLeave,
  };
}

export type TeamMembers = ReturnType<typeof useTeamMembers>;

// Which role choices the signed-in user has over a member's row, if any.
export function memberMenu(
  viewerRole: WorkspaceRole | string | undefined,
  viewerId: string | null,
  member: Pick<CloudMember, 'userId' | 'role'>,
  isDefault: boolean,
): { kind: 'none' } | { kind: 'self' } | { kind: 'manage'; roles: WorkspaceRole[]; transfer: boolean } {
  if (member.role === 'owner') return { kind: 'none' };
  if (viewerId !== null && member.userId === viewerId) return { kind: 'self' };
  if (viewerRole === 'owner') return { kind: 'manage', roles: ['admin', 'member', 'viewer'], transfer: !isDefault };
  if (viewerRole === 'admin' && member.role !== 'admin') return { kind: 'manage', roles: ['member', 'viewer'], transfer: false };
  return { kind: 'none' };
}
