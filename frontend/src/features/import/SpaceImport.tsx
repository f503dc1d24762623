// The import entry of a space page: its "import" button, one import flow and the dialog. The
// personal page passes "personal"; a team page imports into its current team workspace by default.

import { useCallback, useMemo } from 'react';
import { useAuthStore, useErrorPrompt, useWorkspaces } from '../../cloud';
import { useTranslation } from '../../i18n';
import { useNavigationStore, useWorkspaceStore } from '../../stores';
import { Button } from '../../ui';
import { importSpaceOptions, resolveImportTarget } from './model';
import { deferred } from '../../ui/deferred';
import type { SkillImportDialogProps } from './SkillImportDialog';
import { useImportUpload } from './upload';
import { useSkillImportFlow } from './useSkillImportFlow';

// The dialog's script is fetched when it first opens: the page shows only the button at first.
const SkillImportDialog = deferred<SkillImportDialogProps>(
  () => import('./SkillImportDialog').then((module) => module.SkillImportDialog),
  (props) => props.open,
);

export interface SpaceImportProps {
  space: 'personal' | 'team';
  refresh?: () => unknown;
}

export function SpaceImport({ space, refresh }: SpaceImportProps) {
  const { t } = useTranslation();
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  // Loads the user's workspaces when nothing else in the window has yet.
  useWorkspaces(userId);
  const workspaces = useWorkspaceStore((state) => state.workspaces);
  const currentTeamId = useWorkspaceStore((state) => state.currentTeamWorkspaceId);
  const navigate = useNavigationStore((state) => state.navigate);
  const showError = useErrorPrompt();

  const currentTeam = space === 'team' ? (workspaces.find((w) => w.id === currentTeamId) ?? null) : null;
  const defaultSpaceKey = currentTeam ? currentTeam.id : 'personal';
  const cloudEnabled = space === 'personal' ? userId !== null : currentTeam !== null && currentTeam.role !== 'viewer';
  const resolveTarget = useCallback((key: string) => resolveImportTarget(workspaces, key), [workspaces]);

  const onImport = useImportUpload({
    ownerUserId: userId,
    deviceName: t('personalSkills.currentDevice'),
    refresh,
    loginRequiredMessage: t('deviceSkills.loginToImport'),
  });

  const flow = useSkillImportFlow({
    missingSourceMessage: t('deviceSkills.importNoSourceFound'),
    noImportableSkillMessage: t('deviceSkills.importNoImportableSkill'),
    spaceUnavailableMessage: t('skills.workspaceUnavailable'),
    ocrUsedNotice: t('skillImport.ocrUsedNotice'),
    ocrFallbackNotice: t('skillImport.ocrFallbackNotice'),
    cloudEnabled,
    folderLabel: t('deviceSkills.importSourceFolder'),
    defaultSpaceKey,
    resolveTarget,
    onImport,
  });

  const spaces = useMemo(() => importSpaceOptions(workspaces, t('nav.personalSkills')), [workspaces, t]);

  const confirm = () => {
    const target = resolveTarget(flow.spaceKey);
    if (!target) {
      showError(null, t('skills.workspaceUnavailable'), { flow: space === 'personal' ? 'personal-import-target' : 'team-import-target' });
      return;
    }
    void flow.confirmImport(target);
  };

  const viewSpace = () => {
    const teamKey = flow.spaceKey !== 'personal' ? flow.spaceKey : null;
    if (teamKey && userId) useWorkspaceStore.getState().selectTeamWorkspace(userId, teamKey);
    flow.close();
    navigate({ page: teamKey ? 'team-skills' : 'personal-skills' });
  };

  // The personal page shows its sign-in prompt instead; without a user there is nothing to import into.
  if (space === 'personal' && userId === null) return null;

  return (
    <>
      <Button variant="secondary" onClick={flow.openDialog} data-testid="space-import-button">
        {t('deviceSkills.importSkill')}
      </Button>
      <SkillImportDialog
        open={flow.open}
        tab={flow.tab}
        phase={flow.phase}
        error={flow.error}
        warnings={flow.warnings}
        rows={flow.rows}
        failures={flow.failures}
        unresolved={flow.unresolved}
        selectedKeys={flow.selectedKeys}
        spaceKey={flow.spaceKey}
        submitting={flow.submitting}
        results={flow.results}
        catalogLoading={flow.catalogLoading}
        catalogError={flow.catalogError}
        spaces={spaces}
        onTabChange={flow.setTab}
        onRecognize={(files) => void flow.recognizeImages(files)}
        onImportFolders={(paths) => void flow.importFolders(paths)}
        onToggleSkill={flow.toggleSkill}
        onSelectAll={flow.selectAll}
        onSpaceChange={flow.setSpaceKey}
        onRetrySource={(source) => void flow.retrySource(source)}
        onRetryUnresolved={(index, text) => void flow.retryUnresolved(index, text)}
        onReset={flow.reset}
        onBack={flow.back}
        onViewSpace={viewSpace}
        onConfirm={confirm}
        onClose={flow.close}
      />
    </>
  );
}
