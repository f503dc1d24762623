// Shared bookkeeping of the install hooks: which cloud record is installed where, and how the per
// target results become one outcome.

import { listLibrarySkills } from '../../bridge';
import type { CatalogEntry } from '../client/records';
import type { InstallResult, InstallTarget } from './install';

export type InstallOutcome<R = CatalogEntry> =
  | { kind: 'success'; record: R }
  | { kind: 'partial'; record: R; successCount: number; failedCount: number }
  | { kind: 'no-targets'; record: R }
  | { kind: 'error'; record: R; error: unknown };

export function outcomeOf<R>(record: R, results: readonly InstallResult[]): InstallOutcome<R> {
  const successCount = results.filter((r) => r.success).length;
  const failedCount = results.length - successCount;
  if (successCount > 0 && failedCount === 0) return { kind: 'success', record };
  if (successCount > 0) return { kind: 'partial', record, successCount, failedCount };
  return { kind: 'error', record, error: results.find((r) => r.error)?.error ?? new Error('目标部署失败') };
}

export const COLLISION_PREFIX = 'install-collision:';
// The library copy holds edits that were never uploaded; confirming discards them (a snapshot keeps them).
export const LOCAL_CHANGES_PREFIX = 'local-changes:';

export const isCollision = (error: unknown) => error instanceof Error && error.message.startsWith(COLLISION_PREFIX);

// What an install refusal asks the user about: a name taken by another skill, or local edits.
export type InstallConflict = 'name' | 'local-changes';

export function conflictOf(message: string | undefined): InstallConflict | null {
  if (message?.startsWith(LOCAL_CHANGES_PREFIX)) return 'local-changes';
  if (message?.startsWith(COLLISION_PREFIX)) return 'name';
  return null;
}

// The keys of the targets that already hold a deployment of the library copy of this cloud skill.
export async function installedTargetKeys(
  cloudSkillId: string,
  ownerUserId: string | null,
  visibleWorkspaceIds: string[] | null,
  targets: readonly InstallTarget[],
): Promise<string[]> {
  const views = await listLibrarySkills({ refreshStatus: false, ownerUserId, visibleWorkspaceIds });
  const view = views.find((v) => v.attribution?.cloudSkillId === cloudSkillId);
  if (!view) return [];
  return targets
    .filter((target) =>
      view.deployments.some((d) =>
        target.kind === 'project' ? d.projectRoot === target.projectRoot : d.agentInstanceId === target.agent.instanceId,
      ),
    )
    .map((target) => target.key);
}
