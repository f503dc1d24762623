// The device skills page: every skill on this computer, in the library, in each agent and in each
// project, as cards with one primary action and a menu, plus the dialogs those actions open.

import { useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { openLocalPath, type SkillDeploymentRecord } from '../../bridge';
import { useAuthStore, useErrorPrompt } from '../../cloud';
import { firstLevelOneTag, tagLabel } from '../../i18n/categoryTags';
import { relativeTime, useTranslation } from '../../i18n';
import { useDetectedAgentsStore, useNavigationStore, useSettingsStore, useSkillsStore, useWorkspaceStore } from '../../stores';
import { Alert, Button, EmptyState, FilterTabs, IconButton, ScrollCollapse, useToast } from '../../ui';
import { FooterBadges, MasonryGrid, SkeletonList, type CardAction } from '../../ui/SkillCard';
import { menuActions, primaryAction, type ActionContext, type MenuKind, type PrimaryKind } from './actions';
import { iconCandidates, recordKeys, recordTone, recordWeight } from './cardModel';
import { CloudDialogs } from './CloudDialogs';
import { DeploymentDialogs } from './DeploymentDialogs';
import { DeviceSkillDetail } from './DeviceSkillDetail';
import { InfoDialog } from './InfoDialog';
import { RecordSkillCard } from './RecordSkillCard';
import {
  categoryOptions,
  deviceView,
  hasPendingChanges,
  isOffBaseline,
  isTeamViewer,
  projectHealth,
  recordPrimaryPath,
  showCategoryTabs,
  visibleRecords,
  type PageRecord,
} from './records';
import { ScanIssuesDialog } from './ScanIssuesDialog';
import { useCloudActions } from './useCloudActions';
import { useDeploymentFlows } from './useDeploymentFlows';
import { useDeviceDetail } from './useDeviceDetail';
import { useDeviceRecords } from './useDeviceRecords';
import { IconSaveError, useDisplayInfoEdit } from './useDisplayInfoEdit';
import './deviceSkills.css';

// The kinds of action this page binds to a flow (primaryHandler and runMenu). A card offers only
// these: a kind the action rules name that has no flow here stays hidden, so that no control on a
// card ever does nothing.
const OFFERED_PRIMARY: ReadonlySet<PrimaryKind> = new Set([
  'uploading',
  'updating',
  'submitProject',
  'upload',
  'reupload',
  'update',
  'conflict',
  'retry',
]);
const OFFERED_MENU: ReadonlySet<MenuKind> = new Set([
  'openDirectory',
  'resolveProjectConflict',
  'redeployProject',
  'resolveLinkReplaced',
  'viewDetails',
  'editDisplayInfo',
  'share',
  'deployToAgents',
  'addToProject',
  'removeProjectDeployment',
  'uninstall',
]);

export function DeviceSkillsPage() {
  const { t, locale } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const { showToast } = useToast();
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const workspaceState = useWorkspaceStore();
  const workspaces = useMemo(() => (userId && workspaceState.ownerUserId === userId ? workspaceState.workspaces : []), [userId, workspaceState]);
  const scanIssues = useSkillsStore((state) => state.scanIssues);
  const firstSeen = useSkillsStore((state) => state.skillFirstSeen);
  const agents = useDetectedAgentsStore((state) => state.detectedAgents);
  const scanSources = useSettingsStore((state) => state.scanSources);
  const selectedAgentStored = useNavigationStore((state) => state.selectedAgent);
  const selectedProjectStored = useNavigationStore((state) => state.selectedProject);
  const { records, libraryViews, catalogue, latestBySkill, loading, loadError, refreshRecords, reloadCatalogue, rescan, scan, scanning, scanError } =
    useDeviceRecords(userId, workspaces);

  const [category, setCategory] = useState('all');
  const [issuesOpen, setIssuesOpen] = useState(false);
  const [iconReload, setIconReload] = useState(0);
  // The list scrolls on its own, so that the header can fold away above it.
  const [listRegion, setListRegion] = useState<HTMLElement | null>(null);

  const projectSources = scanSources.filter((source) => source.kind === 'project').map((source) => source.path);
  const view = deviceView({
    records,
    detectedToolTypes: agents.map((agent) => agent.toolType),
    projectSources,
    selectedAgent: selectedAgentStored,
    selectedProject: selectedProjectStored,
    firstSeen,
  });

  // Choices that no longer exist are cleared, so the sidebar and the page agree.
  useEffect(() => {
    if (selectedAgentStored !== null && view.selectedAgent === null && records.length > 0) useNavigationStore.getState().selectAgent(null);
    if (selectedProjectStored !== null && view.selectedProject === null && records.length > 0) useNavigationStore.getState().selectProject(null);
  }, [selectedAgentStored, selectedProjectStored, view.selectedAgent, view.selectedProject, records.length]);

  const categories = categoryOptions(view.scoped, workspaces);
  const activeCategory = categories.some((option) => option.value === category) ? category : 'all';
  const visible = visibleRecords(view.scoped, activeCategory, workspaces);
  const busy = scanning || loading;

  const flows = useDeploymentFlows({
    records,
    views: libraryViews,
    agents,
    projectSources,
    userId,
    selectedAgent: view.selectedAgent,
    selectedProject: view.selectedProject,
    refreshRecords: () => refreshRecords(true),
    rescan,
  });

  const cloud = useCloudActions({
    userId,
    workspaces,
    agents,
    scopedRecords: view.scoped,
    scope: view.scope,
    selectedAgent: view.selectedAgent,
    selectedProject: view.selectedProject,
    catalogue,
    // A cloud change shows in the records only once the catalogue holds it too.
    refreshRecords: async () => {
      reloadCatalogue();
      await refreshRecords(true);
    },
    rescan,
  });

  const displayEditOptions = useMemo(
    () => ({
      ownerUserId: userId,
      personalWorkspaceId: workspaces.find((w) => w.workspaceType === 'personal')?.id ?? null,
      refresh: async () => {
        reloadCatalogue();
        setIconReload((value) => value + 1);
        await refreshRecords(true);
      },
      onSaved: (name: string) => showToast(t('deviceSkills.editInfoSaved', { name }), 'success'),
      onCloudIconSaved: catalogue.replaceIcon,
      onFailed: (error: unknown) =>
        error instanceof IconSaveError
          ? showErrorPrompt(error.reason, t('deviceSkills.iconSaveFailed'), { flow: 'device-icon-save' })
          : showErrorPrompt(error, t('deviceSkills.editInfoFailed'), { flow: 'device-edit-info' }),
    }),
    [userId, workspaces, refreshRecords, reloadCatalogue, showToast, showErrorPrompt, t, catalogue.replaceIcon],
  );
  const displayEdit = useDisplayInfoEdit(displayEditOptions);

  const personalWorkspaceId = workspaces.find((w) => w.workspaceType === 'personal')?.id ?? null;
  const detailView = useDeviceDetail(records, latestBySkill, personalWorkspaceId);

  async function openDirectory(path: string) {
    try {
      await openLocalPath({ path });
    } catch (failure) {
      showErrorPrompt(failure, t('deviceSkills.openDirectoryFailed'), { flow: 'device-open-directory' });
    }
  }

  function sourceBadge(record: PageRecord): string | null {
    if (record.cloudMissing) return t('skillDetail.cloudMissing');
    if (record.source === 'personal') return t('deviceSkills.personalLibrary');
    if (record.source === 'team') {
      const workspace = workspaces.find((w) => w.id === record.library?.workspaceId);
      if (!workspace) return t('deviceSkills.teamLibrary');
      return workspace.workspaceType === 'personal' ? t('nav.personalSkills') : workspace.name;
    }
    return null;
  }

  function timeLabel(record: PageRecord): string | null {
    const justNow = t('common.justNow');
    const modified = record.skill.modifiedAt ?? record.library?.updatedAt ?? record.latestVersion?.createdAt ?? null;
    if (modified !== null && modified !== undefined) return t('deviceSkills.lastModified', { time: relativeTime(modified, locale, justNow) });
    const primary = recordPrimaryPath(record);
    const created =
      record.skill.createdAt ?? record.library?.createdAt ?? (primary && Object.hasOwn(firstSeen, primary) ? firstSeen[primary] : null) ?? null;
    return created !== null ? t('deviceSkills.createdAt', { time: relativeTime(created, locale, justNow) }) : null;
  }

  function titleBadges(record: PageRecord, viewer: boolean) {
    const badges: Array<{ text: string; kind: string; tip?: string }> = [];
    if (view.scope === 'project') {
      const health = projectHealth(record, view.selectedProject);
      if (health === 'behind') badges.push({ text: t('deviceSkills.projectBehindBadge'), kind: 'update' });
      if (health === 'locally_modified') badges.push({ text: t('deviceSkills.projectLocalBadge'), kind: 'update' });
      if (health === 'diverged') badges.push({ text: t('deviceSkills.projectDivergedBadge'), kind: 'deprecated' });
      if (health === 'target_missing') badges.push({ text: t('deviceSkills.projectMissingBadge'), kind: 'deprecated' });
    }
    if (hasPendingChanges(record) && !viewer) badges.push({ text: t('deviceSkills.hasChangesBadge'), kind: 'changed' });
    else if (viewer && isOffBaseline(record))
      badges.push({ text: t('deviceSkills.offBaselineBadge'), kind: 'muted', tip: t('deviceSkills.offBaselineTooltip') });
    if (badges.length === 0) return null;
    return badges.map((badge) => (
      <span key={badge.text} className={`skill-status-badge skill-status-badge--${badge.kind}`} title={badge.tip}>
        {badge.text}
      </span>
    ));
  }

  function runMenu(kind: MenuKind, record: PageRecord, extra: { path?: string; deployment?: SkillDeploymentRecord }) {
    switch (kind) {
      case 'openDirectory':
        if (extra.path) void openDirectory(extra.path);
        return;
      case 'resolveProjectConflict':
        flows.resolveDivergence(record);
        return;
      case 'redeployProject':
        void flows.push(record);
        return;
      case 'resolveLinkReplaced':
        if (extra.deployment) flows.resolveLinkReplaced(record, extra.deployment);
        return;
      case 'viewDetails':
        detailView.open(record);
        return;
      case 'editDisplayInfo':
        displayEdit.open(record);
        return;
      case 'share':
        void cloud.share(record);
        return;
      case 'deployToAgents':
        flows.openInstall(record, 'agent');
        return;
      case 'addToProject':
        flows.openInstall(record, 'project');
        return;
      case 'removeProjectDeployment':
        flows.removeProject(record);
        return;
      case 'uninstall':
        flows.uninstall(record);
        return;
      default:
        return;
    }
  }

  function primaryHandler(kind: PrimaryKind, record: PageRecord): (() => void) | undefined {
    switch (kind) {
      case 'submitProject':
        return () => void flows.pull(record);
      case 'upload':
        return () => cloud.startUpload(record);
      case 'reupload':
        return () => cloud.reupload(record);
      case 'update':
      case 'retry':
        return () => cloud.startUpdate(record);
      case 'conflict':
        return () => cloud.openConflict(record);
      default:
        return undefined;
    }
  }

  const variant = view.scope === 'project' ? 'project' : view.selectedAgent === null ? 'library' : 'agent';
  const keys = recordKeys(visible);
  const cards = visible.map((record, index) => {
    const viewer = isTeamViewer(record, workspaces);
    const ctx: ActionContext = {
      signedIn: userId !== null,
      teamViewer: viewer,
      rowOperation: cloud.rowOperation(record),
      scope: view.scope,
      selectedAgent: view.selectedAgent,
      selectedProject: view.selectedProject,
    };
    const primary = primaryAction(record, ctx);
    const action: CardAction | null =
      primary && OFFERED_PRIMARY.has(primary.kind)
        ? {
            label: t(primary.labelKey),
            tone: primary.tone,
            busy: primary.busy,
            onClick: primaryHandler(primary.kind, record),
          }
        : null;
    const items = menuActions(record, ctx)
      .filter((item) => OFFERED_MENU.has(item.kind))
      .map((item) => ({
        label: t(item.labelKey),
        danger: item.danger,
        separatorBefore: item.separatorBefore,
        onSelect: () => runMenu(item.kind, record, item),
      }));
    const category = record.library?.cloudSkillId ? firstLevelOneTag(record.library.tags) : undefined;
    const footer = record.library?.cloudSkillId
      ? [sourceBadge(record), category ? tagLabel(category.slug, locale) : null, timeLabel(record)]
      : [timeLabel(record)];
    return {
      key: keys[index] ?? record.skill.id,
      node: (
        <RecordSkillCard
          candidates={iconCandidates(
            record,
            record.library?.cloudSkillId ? (latestBySkill.get(record.library.cloudSkillId)?.skill.icon ?? null) : null,
          )}
          reloadToken={iconReload}
          cover={{
            reference: record.library?.coverBlobRef ?? null,
            workspaceId: record.library?.workspaceId ?? null,
            skillId: record.library?.cloudSkillId ?? null,
          }}
          displayStyle={record.library?.displayStyle}
          variant={variant}
          name={record.skill.name}
          description={record.skill.description || '—'}
          tone={recordTone(record)}
          titleExtra={titleBadges(record, viewer)}
          footerLeft={<FooterBadges texts={footer} />}
          action={action}
          menu={{ label: t('deviceSkills.moreActions'), items }}
          onOpen={() => detailView.open(record)}
        />
      ),
    };
  });

  const notices = [scanError, loadError, userId === null ? t('deviceSkills.loginToUpload') : null].filter(Boolean).join(' · ');
  const viewKey = `${view.scope}|${view.agentFilter}|${view.selectedProject ?? ''}`;
  // Another list (scope, agent, project or category) starts at its top, with the header unfolded.
  const listKey = `${viewKey}|${activeCategory}`;
  useLayoutEffect(() => {
    listRegion?.scrollTo?.({ top: 0 });
  }, [listRegion, listKey]);

  return (
    <div className="device-skills-page">
      <div className="device-skills__body">
        <ScrollCollapse scroller={listRegion} resetKey={listKey}>
          <header className="page-header">
            <div className="page-header__content">
              <h1 className="page-header__title">{t('deviceSkills.pageTitle')}</h1>
            </div>
            <div className="page-header__actions">
              <Button variant="primary" size="small" className="device-skills__add-skill" onClick={cloud.openAddSkill}>
                {t('deviceSkills.addSkill')}
              </Button>
              <IconButton
                label={t('deviceSkills.refresh')}
                icon={<i className="iconfont icon-refresh-bold" aria-hidden="true" />}
                disabled={busy}
                onClick={() =>
                  void scan({ afterCurrent: true })
                    .then(() => setIconReload((value) => value + 1))
                    .catch(() => undefined)
                }
              />
            </div>
          </header>
        </ScrollCollapse>
        {notices && <p className="device-skills__notice">{notices}</p>}
        {scanIssues.length > 0 && (
          <Alert
            variant="warning"
            className="device-skills__issues"
            title={t('deviceSkills.scanIssues', { count: scanIssues.length })}
            actions={
              <Button size="small" variant="secondary" onClick={() => setIssuesOpen(true)}>
                {t('deviceSkills.viewScanIssues')}
              </Button>
            }
          >
            {t('deviceSkills.scanIssuesHint')}
          </Alert>
        )}
        {showCategoryTabs(categories) && (
          <div className="device-skills__tabs">
            <FilterTabs
              label={t('deviceSkills.categoryTabsLabel')}
              value={activeCategory}
              options={categories.map((option) => ({ value: option.value, label: option.label ?? t(option.labelKey ?? '') }))}
              onChange={setCategory}
            />
          </div>
        )}
        <section ref={setListRegion} className="device-skills__list-region" aria-busy={busy}>
          {visible.length > 0 ? (
            <MasonryGrid key={viewKey} cards={cards} weights={visible.map(recordWeight)} />
          ) : view.scoped.length > 0 && !busy ? (
            <EmptyState
              title={t('skills.noMatches')}
              actions={
                <Button variant="secondary" onClick={() => setCategory('all')}>
                  {t('deviceSkills.clearFilter')}
                </Button>
              }
            />
          ) : busy && records.length === 0 ? (
            // The first scan of this computer: placeholder cards until its skills arrive.
            <>
              <EmptyState title={t('deviceSkills.scanning')} />
              <SkeletonList label={t('deviceSkills.scanning')} />
            </>
          ) : (
            <EmptyState
              title={busy ? t('deviceSkills.scanning') : t('deviceSkills.emptyDescription')}
              actions={
                view.scope === 'project' && projectSources.length === 0 && !busy ? (
                  <Button variant="secondary" onClick={() => useNavigationStore.getState().navigate({ page: 'settings' })}>
                    {t('deviceSkills.addProject')}
                  </Button>
                ) : undefined
              }
            />
          )}
        </section>
      </div>
      {detailView.loading && (
        <div className="device-skills__loading" role="status">
          {t('deviceSkills.loadingDetails')}
        </div>
      )}
      <ScanIssuesDialog open={issuesOpen} issues={scanIssues} onClose={() => setIssuesOpen(false)} />
      <DeviceSkillDetail
        detail={detailView.detail}
        userId={userId}
        workspaces={workspaces}
        cloud={cloud}
        onClose={detailView.close}
        onUninstall={flows.uninstall}
      />
      <InfoDialog
        open={displayEdit.editing !== null}
        mode="edit"
        rows={displayEdit.editing?.rows ?? []}
        busy={displayEdit.busy}
        onClose={displayEdit.close}
        onConfirm={(rows) => void displayEdit.confirm(rows)}
      />
      <CloudDialogs cloud={cloud} />
      <DeploymentDialogs flows={flows} />
    </div>
  );
}
