// Installing a space's cloud skill into more agents of this device: the target dialog, the
// name-conflict and local-edits questions and the outcome messages.

import { useMemo } from 'react';
import type { AgentInstance } from '../../bridge';
import { useErrorPrompt, useSkillScan, type CatalogEntry, type CloudWorkspace } from '../../cloud';
import { useInstallDialog, type InstallOutcome, type InstallTarget } from '../../cloud/install';
import { useTranslation } from '../../i18n';
import { agentDisplayName } from '../../i18n/agentNames';
import { compareNames } from '../../i18n/collation';
import { runScan, useDetectedAgentsStore, visibleWorkspaceIds } from '../../stores';
import { PromptDialog, useToast } from '../../ui';
import { TargetDialog } from '../../ui/TargetDialog';
import type { SpaceKind } from './useSpacePage';

// The detected agents that have somewhere to put skills, by display name.
export function agentTargets(agents: readonly AgentInstance[]): InstallTarget[] {
  return agents
    .filter((agent) => agent.configDir !== null || agent.skillDirs.length > 0)
    .sort((a, b) => compareNames(agentDisplayName(a.toolType), agentDisplayName(b.toolType)))
    .map((agent) => ({ kind: 'agent', key: agent.instanceId, agent, root: agent.skillDirs[0] ?? `${agent.configDir}/skills` }));
}

const hasExecutable = (entry: CatalogEntry | null) => !!entry?.latestVersion?.manifest.files.some((file) => file.executable);

export function useSpaceInstall(
  kind: SpaceKind,
  userId: string,
  workspace: Pick<CloudWorkspace, 'id' | 'workspaceType'> | null,
  refresh: () => Promise<void>,
) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const agents = useDetectedAgentsStore((state) => state.detectedAgents);
  const { scan, scanning } = useSkillScan();
  const targets = useMemo(() => agentTargets(agents), [agents]);
  const ns = kind === 'personal' ? 'personalSkills' : 'teamSkills';

  const dialog = useInstallDialog({
    ownerUserId: userId,
    deviceName: t(`${ns}.currentDevice`),
    unavailableText: t('skills.workspaceUnavailable'),
    rescan: () => runScan({ silent: true, afterCurrent: true }).then(() => undefined),
    refresh,
    onOutcome: (outcome: InstallOutcome) => {
      if (outcome.kind === 'success') showToast(t(`${ns}.installSuccess`, { name: outcome.record.skill.name }), 'success');
      else if (outcome.kind === 'partial')
        showToast(t(`${ns}.installPartial`, { success: outcome.successCount, failed: outcome.failedCount }), 'warning');
      else if (outcome.kind === 'error') showErrorPrompt(outcome.error, t(`${ns}.installFailed`), { flow: `${kind}-install` });
    },
    workspaceId: workspace?.id ?? null,
    workspaceType: workspace ? workspace.workspaceType : null,
    targets,
    visibleWorkspaceIds: visibleWorkspaceIds(userId),
  });

  // No agent to install into yet: the personal space looks again quietly and reports only a
  // failure; a team space runs the scan the user sees, which reports its own failure.
  const scanTargets = () =>
    void (kind === 'personal'
      ? scan({ silent: true, afterCurrent: true }).catch((failure: unknown) =>
          showErrorPrompt(failure, t('scan.failed'), { flow: 'personal-scan-targets' }),
        )
      : scan({ afterCurrent: true }).catch(() => undefined));

  const pending = dialog.pendingInstall;
  const localChanges = dialog.pendingConflict === 'local-changes';
  const dialogs = (
    <>
      <TargetDialog
        open={pending !== null}
        title={t(`${ns}.installTitle`, { name: pending?.skill.name ?? '' })}
        description={t(`${ns}.installDescription`)}
        options={targets.map((target) => {
          const installed = dialog.installedTargetKeys.includes(target.key);
          return {
            key: target.key,
            kind: 'agent' as const,
            label: target.kind === 'agent' ? agentDisplayName(target.agent.toolType) : target.key,
            toolType: target.kind === 'agent' ? target.agent.toolType : undefined,
            disabled: installed,
            disabledReason: installed ? t(`${ns}.installedTarget`) : undefined,
          };
        })}
        selectionMode="multi"
        selectedKeys={dialog.selectedTargetKeys}
        onSelectionChange={dialog.toggleTarget}
        busy={dialog.installingId !== null || scanning}
        confirmDisabled={!pending?.latestVersion}
        confirmLabel={t(`${ns}.confirmInstall`)}
        cancelLabel={t(kind === 'personal' ? 'personalSkills.cancel' : 'teamSkills.cancel')}
        emptyMessage={t(`${ns}.noTargets`)}
        scanLabel={t(`${ns}.scanTargets`)}
        scanning={scanning}
        onScan={scanTargets}
        warning={hasExecutable(pending) ? t(`${ns}.executableWarning`) : undefined}
        onClose={dialog.close}
        onConfirm={() => void dialog.confirm(false)}
      />
      <PromptDialog
        open={dialog.pendingConflict !== null}
        title={t(localChanges ? 'deviceSkills.localChangesTitle' : 'deviceSkills.slugConflictTitle')}
        description={
          localChanges ? t('deviceSkills.localChangesDescription', { name: pending?.skill.name ?? '' }) : t('deviceSkills.slugConflictDescription')
        }
        cancelLabel={t(kind === 'personal' ? 'personalSkills.cancel' : 'teamSkills.cancel')}
        confirmLabel={t(localChanges ? 'deviceSkills.localChangesDiscard' : 'deviceSkills.slugConflictReplace')}
        confirmVariant="danger"
        busy={dialog.installingId !== null}
        onClose={dialog.dismissConflict}
        onConfirm={() => void dialog.confirm(true)}
      />
    </>
  );
  return { open: dialog.open, reset: dialog.reset, dialogs };
}
