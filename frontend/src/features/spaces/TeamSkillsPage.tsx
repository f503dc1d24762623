// The page of the selected team or creator workspace: its cloud skills with the tag filter and
// the new-version badge, member management for owners and admins, and leaving the space.

import { useMemo, useState } from 'react';
import { useAuthStore, useErrorPrompt, useWorkspaces, type CatalogEntry, type CloudWorkspace } from '../../cloud';
import { useTranslation } from '../../i18n';
import { Button, EmptyState, FilterTabs, PromptDialog, useToast } from '../../ui';
import { CloudSkillGrid, SkeletonCards } from './CloudSkillGrid';
import { RetryNotice } from './RetryNotice';
import { SignedOutSpace } from './SignedOutSpace';
import { useSpaceSkillInfoEdit } from './CloudSkillInfoDialog';
import { CloudSkillDetailDialog, RemovalQuestion } from './SpaceDialogs';
import { useSpaceInstall } from './SpaceInstall';
import { useShareAndTrial } from './shareAndTrial';
import { teamSkillRules, spaceSkillActions } from './skillActions';
import { ALL_TAGS, filterByTag, hasNewerVersion, spaceAbilities, tagFilterOptions } from './spaceRules';
import { TeamManageDialog } from './TeamManageDialog';
import { useSpacePage, type ImportSlot } from './useSpacePage';
import { useTeamMembers } from './useTeamMembers';
import './spaces.css';

function PageHeader({ title, children }: { title: string; children?: React.ReactNode }) {
  return (
    <header className="page-header">
      <div className="page-header__content">
        <h1 className="page-header__title">{title}</h1>
      </div>
      <div className="page-header__actions">{children}</div>
    </header>
  );
}

function TeamSpace({
  userId,
  workspace,
  workspaceError,
  refreshWorkspaces,
  importSlot,
}: {
  importSlot?: ImportSlot;
  userId: string;
  workspace: CloudWorkspace;
  workspaceError: string | null;
  refreshWorkspaces: (selectId?: string) => Promise<void>;
}) {
  const { t, locale } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const { showToast } = useToast();
  const [detail, setDetail] = useState<CatalogEntry | null>(null);
  const [tag, setTag] = useState(ALL_TAGS);
  const page = useSpacePage('team', userId, workspace.id, (ids) => setDetail((open) => (open && ids.includes(open.skill.id) ? null : open)));
  const { records, loading, error, removal } = page;
  const install = useSpaceInstall('team', userId, workspace, page.refresh);
  const shareAndTrial = useShareAndTrial('team', workspace.id);
  const infoEdit = useSpaceSkillInfoEdit(workspace.id, userId, page.refresh, setDetail);

  const abilities = spaceAbilities(workspace);
  const members = useTeamMembers(workspace, refreshWorkspaces, (failure) =>
    showErrorPrompt(failure, t('teamSkills.operationFailed'), { flow: 'team-members' }),
  );

  const options = useMemo(
    () => tagFilterOptions(records, locale, { all: t('teamSkills.tagFilterAll'), uncategorized: t('teamSkills.tagFilterUncategorized') }),
    [records, locale, t],
  );
  const shown = options.some((option) => option.value === tag) ? filterByTag(records, tag) : records;

  const actions = spaceSkillActions(teamSkillRules(workspace, userId), {
    install: install.open,
    removeTarget: (entry, target) => void page.removeTarget(entry, target),
    share: (entry) => void shareAndTrial.share(entry),
    trial: shareAndTrial.trialAction,
    editInfo: infoEdit.open,
    remove: (entry) => removal.open(entry.skill.id),
  });
  const targetsOf = (entry: CatalogEntry) => page.deployments.get(entry.skill.id)?.targets ?? [];

  const menuOf = (entry: CatalogEntry) => {
    const remove = actions.removal(entry);
    return [
      { label: t('skills.viewDetails'), onSelect: () => setDetail(entry) },
      ...(actions.share ? [{ label: t('deviceSkills.share'), onSelect: () => actions.share?.(entry) }] : []),
      { label: t('teamSkills.installOther'), onSelect: () => actions.install(entry) },
      ...(remove ? [{ label: t('skillDetail.removeWorkspace'), danger: true, separatorBefore: true, onSelect: remove }] : []),
    ];
  };
  const alert = workspaceError ?? error;

  return (
    <div className="team-skills-page">
      <div className="team-skills__body">
        <PageHeader title={workspace.name || t('nav.teamSkills')}>
          {abilities.importSkills && importSlot?.(page.refresh)}
          {abilities.manageMembers && (
            <Button size="small" icon={<i className="iconfont icon-tuanduiguanli" aria-hidden="true" />} onClick={members.openDialog}>
              {t('teamSkills.manageMembers')}
            </Button>
          )}
          {abilities.leave && (
            <Button size="small" variant="ghost" onClick={() => members.setPendingLeave(true)}>
              {t('teamSkills.leaveSpace')}
            </Button>
          )}
        </PageHeader>
        {alert && (
          <RetryNotice
            className="team-skills__notice"
            retryLabel="teamSkills.retry"
            onRetry={() => void refreshWorkspaces(workspace.id).then(() => page.refresh())}
          >
            {alert}
          </RetryNotice>
        )}
        {records.length > 0 && (
          <div className="team-skills__tag-filter">
            <span className="team-skills__tag-filter-label" aria-hidden="true">
              {t('teamSkills.tagFilterLabel')}
            </span>
            <FilterTabs label={t('teamSkills.tagFilterLabel')} value={tag} options={options} onChange={setTag} />
          </div>
        )}
        <section className="space-list-region" aria-busy={loading}>
          {shown.length > 0 ? (
            <CloudSkillGrid
              entries={shown}
              variant="cloud-team"
              menuLabel={t('teamSkills.moreActions')}
              busyTargetKey={page.busyTargetKey}
              partsOf={(entry) => ({
                badges: hasNewerVersion(entry) ? [{ text: t('teamSkills.updateBadge'), kind: 'update' }] : [],
                targets: targetsOf(entry),
                menu: menuOf(entry),
                action: actions.trial?.(entry) ?? null,
              })}
              onRemoveTarget={actions.removeTarget}
              onAddTarget={actions.install}
              onOpen={setDetail}
            />
          ) : records.length > 0 ? (
            <EmptyState
              title={t('skills.noMatches')}
              actions={
                <Button variant="secondary" onClick={() => setTag(ALL_TAGS)}>
                  {t('deviceSkills.clearFilter')}
                </Button>
              }
            />
          ) : loading ? (
            <SkeletonCards label={t('teamSkills.loading')} />
          ) : (
            <EmptyState title={t('teamSkills.emptyDescription')} />
          )}
        </section>
      </div>
      <CloudSkillDetailDialog
        kind="team"
        entry={detail}
        actions={actions}
        targets={detail ? targetsOf(detail) : []}
        busyTargetKey={page.busyTargetKey}
        onClose={() => setDetail(null)}
      />
      {install.dialogs}
      {infoEdit.dialog}
      <RemovalQuestion
        kind="team"
        open={removal.pendingSkillIds.length > 0}
        pendingAction={removal.pendingAction}
        busy={removal.busy}
        onClose={removal.close}
        onResolve={(action) => void removal.resolve(action)}
      />
      <PromptDialog
        open={members.pendingLeave}
        title={t('teamSkills.leaveTitle', { name: workspace.name })}
        description={t('teamSkills.leaveDescription')}
        cancelLabel={t('teamSkills.cancel')}
        confirmLabel={t('teamSkills.confirmLeave')}
        confirmVariant="danger"
        busy={members.busy === 'leave'}
        onClose={() => members.setPendingLeave(false)}
        onConfirm={() => void members.leave()}
      />
      <TeamManageDialog
        workspace={workspace}
        userId={userId}
        members={members}
        refreshWorkspaces={refreshWorkspaces}
        onDisbanded={() => showToast(t('teamSkills.disbandSuccess'), 'success')}
      />
    </div>
  );
}

// importSlot renders the space's import button; the application passes it in.
export function TeamSkillsPage({ importSlot }: { importSlot?: ImportSlot }) {
  const { t } = useTranslation();
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const { currentTeamWorkspace, loading, error, refresh } = useWorkspaces(userId);
  if (!userId)
    return (
      <SignedOutSpace
        kind="team"
        title={t('nav.teamSkills')}
        loginTitle={t('teamSkills.loginTitle')}
        loginDescription={t('teamSkills.loginDescription')}
      />
    );
  const workspaceError = typeof error === 'string' && error !== '' ? error : error instanceof Error ? error.message : null;
  if (!currentTeamWorkspace) {
    return (
      <div className="team-skills-page">
        <div className="team-skills__body">
          <PageHeader title={t('nav.teamSkills')} />
          {workspaceError && (
            <RetryNotice className="team-skills__notice" retryLabel="teamSkills.retry" onRetry={() => void refresh()}>
              {workspaceError}
            </RetryNotice>
          )}
          {loading ? (
            <EmptyState title={t('teamSkills.loading')} />
          ) : (
            <EmptyState title={t('teamSkills.noTeamTitle')} description={t('teamSkills.noTeamDescription')} />
          )}
        </div>
      </div>
    );
  }
  // Keyed by the workspace: a switch of team starts the page over (detail closed, filter cleared).
  return (
    <TeamSpace
      key={`${userId}:${currentTeamWorkspace.id}`}
      userId={userId}
      workspace={currentTeamWorkspace}
      importSlot={importSlot}
      workspaceError={workspaceError}
      refreshWorkspaces={refresh}
    />
  );
}

export default TeamSkillsPage;
