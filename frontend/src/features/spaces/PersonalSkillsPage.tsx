// The personal space: the signed-in user's own cloud skills, where each is installed on this
// device, and their removal from the space. It is the start page of the main window.

import { useMemo, useState } from 'react';
import { useAuthStore, useWorkspaces, type CatalogEntry } from '../../cloud';
import { useTranslation } from '../../i18n';
import { useNavigationStore } from '../../stores';
import { Button, EmptyState } from '../../ui';
import { CloudSkillGrid, SkeletonCards } from './CloudSkillGrid';
import { RetryNotice } from './RetryNotice';
import { SignedOutSpace } from './SignedOutSpace';
import { useSpaceSkillInfoEdit } from './CloudSkillInfoDialog';
import { CloudSkillDetailDialog, RemovalQuestion } from './SpaceDialogs';
import { useSpaceInstall } from './SpaceInstall';
import { useShareAndTrial } from './shareAndTrial';
import { personalSkillRules, spaceSkillActions } from './skillActions';
import { OverwriteQuestion, PublishPicker, publishableTargets, usePublishToWorkspaces } from './usePublishToWorkspaces';
import { useSpacePage, type ImportSlot } from './useSpacePage';
import './spaces.css';

function PersonalSpace({ userId, importSlot }: { userId: string; importSlot?: ImportSlot }) {
  const { t } = useTranslation();
  // Loads the signed-in user's workspaces (the sidebar lists them from the same store).
  const { personalWorkspace: workspace, workspaces } = useWorkspaces(userId);
  const teamTargets = useMemo(() => publishableTargets(workspaces, 'team'), [workspaces]);
  const circleTargets = useMemo(() => publishableTargets(workspaces, 'circle'), [workspaces]);
  const [detail, setDetail] = useState<CatalogEntry | null>(null);
  const page = useSpacePage('personal', userId, workspace?.id ?? null, (ids) => {
    setDetail((open) => (open && ids.includes(open.skill.id) ? null : open));
  });
  const { records, loading, error, refresh, removal } = page;
  const install = useSpaceInstall('personal', userId, workspace, refresh);
  const shareAndTrial = useShareAndTrial('personal', workspace?.id ?? null);
  const infoEdit = useSpaceSkillInfoEdit(workspace?.id ?? null, userId, refresh, setDetail);
  const refreshSoon = () => void refresh();
  const teamPublishing = usePublishToWorkspaces('team', userId, teamTargets, refreshSoon, refreshSoon);
  const circlePublishing = usePublishToWorkspaces('circle', userId, circleTargets, refreshSoon, refreshSoon);

  const actions = spaceSkillActions(personalSkillRules(teamTargets.length > 0), {
    install: install.open,
    removeTarget: (entry, target) => void page.removeTarget(entry, target),
    share: (entry) => void shareAndTrial.share(entry),
    trial: shareAndTrial.trialAction,
    editInfo: infoEdit.open,
    publishToTeam: (entry) => void teamPublishing.open(entry),
    remove: (entry) => removal.open(entry.skill.id),
  });
  const targetsOf = (entry: CatalogEntry) => page.deployments.get(entry.skill.id)?.targets ?? [];

  const menuOf = (entry: CatalogEntry) => [
    { label: t('skills.viewDetails'), onSelect: () => setDetail(entry) },
    { label: t('personalSkills.installOther'), onSelect: () => actions.install(entry) },
    ...(actions.share ? [{ label: t('personalSkills.share'), onSelect: () => actions.share?.(entry) }] : []),
    ...(actions.publishToTeam ? [{ label: t('personalSkills.publishTeam'), onSelect: () => actions.publishToTeam?.(entry) }] : []),
    ...(circleTargets.length > 0 ? [{ label: t('personalSkills.publishCircle'), onSelect: () => void circlePublishing.open(entry) }] : []),
    { label: t('personalSkills.remove'), danger: true, separatorBefore: true, onSelect: () => actions.removal(entry)?.() },
  ];

  return (
    <div className="personal-skills-page">
      <div className="personal-skills__body">
        <header className="page-header">
          <div className="page-header__content">
            <h1 className="page-header__title">{t('nav.personalSkills')}</h1>
          </div>
          <div className="page-header__actions">{importSlot?.(refresh)}</div>
        </header>
        {error && (
          <RetryNotice className="personal-skills__notice" retryLabel="personalSkills.retry" onRetry={() => void refresh()}>
            {error}
          </RetryNotice>
        )}
        <section className="space-list-region" aria-busy={loading}>
          {records.length > 0 ? (
            <CloudSkillGrid
              key={workspace?.id}
              entries={records}
              variant="cloud-personal"
              menuLabel={t('personalSkills.moreActions')}
              busyTargetKey={page.busyTargetKey}
              partsOf={(entry) => ({
                badges: [],
                targets: targetsOf(entry),
                menu: menuOf(entry),
                action: actions.trial?.(entry) ?? null,
              })}
              onRemoveTarget={actions.removeTarget}
              onAddTarget={actions.install}
              onOpen={setDetail}
            />
          ) : loading || !workspace ? (
            <SkeletonCards label={t('personalSkills.loading')} />
          ) : (
            <EmptyState
              title={t('personalSkills.emptyTitle')}
              description={t('personalSkills.emptyDescription')}
              actions={
                <Button variant="secondary" onClick={() => useNavigationStore.getState().navigate({ page: 'device-skills' })}>
                  {t('personalSkills.addFromDevice')}
                </Button>
              }
            />
          )}
        </section>
      </div>
      <CloudSkillDetailDialog
        kind="personal"
        entry={detail}
        actions={actions}
        targets={detail ? targetsOf(detail) : []}
        busyTargetKey={page.busyTargetKey}
        onClose={() => setDetail(null)}
      />
      {install.dialogs}
      {infoEdit.dialog}
      <PublishPicker publishing={teamPublishing} targets={teamTargets} />
      <PublishPicker publishing={circlePublishing} targets={circleTargets} />
      <OverwriteQuestion publishing={[teamPublishing, circlePublishing]} />
      <RemovalQuestion
        kind="personal"
        open={removal.pendingSkillIds.length > 0}
        pendingAction={removal.pendingAction}
        busy={removal.busy}
        onClose={removal.close}
        onResolve={(action) => void removal.resolve(action)}
      />
    </div>
  );
}

// importSlot renders the space's import button; the application passes it in.
export function PersonalSkillsPage({ importSlot }: { importSlot?: ImportSlot }) {
  const { t } = useTranslation();
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  return userId ? (
    <PersonalSpace key={userId} userId={userId} importSlot={importSlot} />
  ) : (
    <SignedOutSpace kind="personal" title={t('nav.personalSkills')} loginTitle={t('personalSkills.loginTitle')} />
  );
}
