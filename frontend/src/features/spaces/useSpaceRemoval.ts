// Removing cloud skills from a space: the cloud deletion first (a refusal changes nothing here),
// then each removed skill's library copy is either detached into a standalone copy or deleted
// with its deployments.

import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { detachSpaceSkillLocally, removeFromLibrary } from '../../bridge';
import { cloudApi } from '../../cloud';
import { useSkillsStore } from '../../stores';
import type { CloudSkillDeployments } from './installedTargets';

export type RemovalAction = 'detach' | 'purge';
export type RemovalOutcome = { kind: 'success'; count: number } | { kind: 'error'; count: number; error: unknown };

export interface RemovalCallbacks {
  onLocalChanged?: () => void;
  onCloudRemoved?: (skillIds: string[]) => void;
  onOutcome?: (outcome: RemovalOutcome) => void;
}

export interface RemovalSteps {
  deleteSkill: (workspaceId: string, skillId: string) => Promise<void>;
  removeFromLibrary: (librarySkillId: string) => Promise<void>;
  detach: (ownerUserId: string, librarySkillId: string) => Promise<void>;
  refreshLibraryViews: (ownerUserId: string | null) => Promise<void>;
}

const DEFAULT_STEPS: RemovalSteps = {
  deleteSkill: (workspaceId, skillId) => cloudApi.deleteSkill(workspaceId, skillId),
  removeFromLibrary: (librarySkillId) => removeFromLibrary({ librarySkillId }),
  detach: (ownerUserId, librarySkillId) => detachSpaceSkillLocally({ ownerUserId, librarySkillId }),
  refreshLibraryViews: (ownerUserId) => useSkillsStore.getState().refreshLibraryViews(ownerUserId),
};

export function useSpaceRemoval(
  workspaceId: string | null,
  ownerUserId: string | null,
  deployments: ReadonlyMap<string, CloudSkillDeployments>,
  refreshPage: () => Promise<void>,
  callbacks: RemovalCallbacks,
  steps: RemovalSteps = DEFAULT_STEPS,
) {
  const [pendingSkillIds, setPendingSkillIds] = useState<string[]>([]);
  const [pendingAction, setPendingAction] = useState<RemovalAction | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const latest = useRef({ workspaceId, ownerUserId, deployments, refreshPage, callbacks, steps, pendingSkillIds });
  useLayoutEffect(() => {
    latest.current = { workspaceId, ownerUserId, deployments, refreshPage, callbacks, steps, pendingSkillIds };
  });

  const open = useCallback((skillId: string) => setPendingSkillIds([skillId]), []);
  const close = useCallback(() => {
    if (!running.current) setPendingSkillIds([]);
  }, []);

  const resolve = useCallback(async (action: RemovalAction): Promise<boolean> => {
    const ctx = latest.current;
    const ids = ctx.pendingSkillIds;
    if (!ctx.workspaceId || ids.length === 0 || running.current) return false;
    const workspace = ctx.workspaceId;
    running.current = true;
    setBusy(true);
    setPendingAction(action);
    try {
      const deletions = await Promise.allSettled(ids.map((id) => ctx.steps.deleteSkill(workspace, id)));
      const refused = deletions.find((result): result is PromiseRejectedResult => result.status === 'rejected');
      if (refused) {
        ctx.callbacks.onOutcome?.({ kind: 'error', count: ids.length, error: refused.reason });
        return false;
      }
      let localFailure: unknown = null;
      let failed = false;
      for (const id of ids) {
        const local = ctx.deployments.get(id);
        if (!local) continue;
        try {
          if (action === 'purge') await ctx.steps.removeFromLibrary(local.librarySkillId);
          else if (ctx.ownerUserId) await ctx.steps.detach(ctx.ownerUserId, local.librarySkillId);
        } catch (failure) {
          failed = true;
          localFailure = failure;
        }
      }
      setPendingSkillIds([]);
      try {
        ctx.callbacks.onCloudRemoved?.(ids);
      } catch (failure) {
        console.error('[orvane] cloud removal callback failed:', failure);
      }
      await Promise.allSettled([ctx.steps.refreshLibraryViews(ctx.ownerUserId), ctx.refreshPage()]);
      ctx.callbacks.onOutcome?.(failed ? { kind: 'error', count: ids.length, error: localFailure } : { kind: 'success', count: ids.length });
      ctx.callbacks.onLocalChanged?.();
      return !failed;
    } finally {
      running.current = false;
      setBusy(false);
      setPendingAction(null);
    }
  }, []);

  return { open, close, resolve, pendingSkillIds, pendingAction, busy };
}
