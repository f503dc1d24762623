// The state both space pages share: the workspace's records, where its skills are installed on
// this device, the removal of one installed target, and the removal of skills from the space.

import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { removeDeployment } from '../../bridge';
import { useErrorPrompt, type CatalogEntry } from '../../cloud';
import { useTranslation } from '../../i18n';
import { runScan, useSkillsStore } from '../../stores';
import { useToast } from '../../ui';
import { deploymentsByCloudSkillId, type InstalledTarget } from './installedTargets';
import { useSpaceRecords } from './useSpaceRecords';
import { useSpaceRemoval, type RemovalOutcome } from './useSpaceRemoval';

export type SpaceKind = 'personal' | 'team';

const rescanSilently = () => runScan({ silent: true, afterCurrent: true }).catch(() => undefined);

export function useSpacePage(kind: SpaceKind, ownerUserId: string | null, workspaceId: string | null, onRemoved?: (ids: string[]) => void) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const space = useSpaceRecords(ownerUserId, workspaceId);
  const views = useSkillsStore((state) => state.libraryViews);
  const deployments = useMemo(() => deploymentsByCloudSkillId(views, ownerUserId), [views, ownerUserId]);
  const [busyTargetKey, setBusyTargetKey] = useState<string | null>(null);

  useEffect(() => {
    if (ownerUserId) void useSkillsStore.getState().refreshLibraryViews(ownerUserId);
  }, [ownerUserId]);

  const removeTarget = useCallback(
    async (entry: CatalogEntry, target: InstalledTarget) => {
      const local = deployments.get(entry.skill.id);
      if (!local || busyTargetKey !== null) return;
      setBusyTargetKey(`${entry.skill.id}:${target.key}`);
      try {
        for (const deploymentId of target.deploymentIds) await removeDeployment({ librarySkillId: local.librarySkillId, deploymentId });
        await rescanSilently();
        showToast(t('skills.removeDeploymentSuccess', { name: target.name }), 'success');
      } catch (failure) {
        showErrorPrompt(failure, t('skills.removeDeploymentFailed'), { flow: `${kind}-remove-deployment` });
        await useSkillsStore.getState().refreshLibraryViews(ownerUserId);
      } finally {
        setBusyTargetKey(null);
      }
    },
    [deployments, busyTargetKey, kind, ownerUserId, showErrorPrompt, showToast, t],
  );

  const removal = useSpaceRemoval(workspaceId, ownerUserId, deployments, space.refresh, {
    onLocalChanged: () => void rescanSilently(),
    onCloudRemoved: onRemoved,
    onOutcome: (outcome: RemovalOutcome) => {
      if (outcome.kind === 'success')
        showToast(t(kind === 'personal' ? 'personalSkills.removeSuccess' : 'teamSkills.removeSuccess', { count: outcome.count }), 'success');
      else showErrorPrompt(outcome.error, t('personalSkills.removeFailed'), { flow: `${kind}-remove` });
    },
  });

  return { ...space, deployments, busyTargetKey, removeTarget, removal };
}

// Renders a space page's import button around the page's own refresh.
export type ImportSlot = (refresh: () => unknown) => ReactNode;
