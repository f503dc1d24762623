// The device skills page: every skill on this computer, in the library, in each agent and in each
// project, as cards with one primary action and a menu, plus the dialogs those actions open.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  configureScanWatcher,
  listLibrarySkills,
  observeLibraryCloudVersions,
  openLocalPath,
  type LibrarySkillListItem,
  type SkillDeploymentRecord,
} from '../../bridge';
import { cloudApi, useAuthStore, useErrorPrompt, useSkillScan, type CatalogEntry, type CloudVersion } from '../../cloud';
import { relativeTime, useTranslation } from '../../i18n';
import {
  groupScannedSkills,
  useDetectedAgentsStore,
  useNavigationStore,
  useSettingsStore,
  useSkillsStore,
  useWorkspaceStore,
  visibleWorkspaceIds,
} from '../../stores';
import { Alert, Button, EmptyState, FilterTabs, IconButton, PromptDialog, ScrollCollapse, useToast } from '../../ui';
import { menuActions, primaryAction, type ActionContext, type MenuKind, type PrimaryKind } from './actions';
import { recordKeys, recordTone, recordWeight } from './cardModel';
import { DetailDialog, type DeviceDetail } from './DetailDialog';
import { InfoDialog } from './InfoDialog';
import {
  buildRecords,
  categoryOptions,
  deviceView,
  hasPendingChanges,
  isCloudMissing,
  isOffBaseline,
  isTeamViewer,
  libraryFolder,
  projectHealth,
  recordPrimaryPath,
  showCategoryTabs,
  visibleRecords,
  type LatestVersion,
  type PageRecord,
} from './records';
import { ScanIssuesDialog } from './ScanIssuesDialog';
import { chooseIcon, parseReference, useCover, useSkillIcon, type IconCandidate } from '../../cloud/media';
import { FooterBadges, MasonryGrid, SkeletonList, SkillCard, type CardAction, type SkillCardProps } from '../../ui/SkillCard';
import { firstLevelOneTag, tagLabel } from '../../i18n/categoryTags';
import { useCloudActions } from './useCloudActions';
import { CloudDialogs } from './CloudDialogs';
import { detailFileChanges, loadDetailParts } from './deviceDetail';
import { currentVersionId, newestFirst, VersionList } from '../../cloud/install';
import { useDeploymentFlows } from './useDeploymentFlows';
import { DeploymentDialogs } from './DeploymentDialogs';
import { IconSaveError, useDisplayInfoEdit } from './useDisplayInfoEdit';
import './deviceSkills.css';

// The actions this page has a flow for. A kind the action rules produce without one is left out,
// so that no control on a card ever does nothing.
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

interface Catalogue {
  key: string;
  entries: CatalogEntry[];
  ready: boolean;
}

function viewsSignature(views: readonly LibrarySkillListItem[]): string {
  return views
    .map((view) =>
      [
        view.id,
        view.slug,
        view.contentHash,
        view.actionState,
        view.listingSyncState,
        view.title,
        view.description,
        view.version,
        view.icon,
        view.coverBlobRef,
        view.displayStyle,
        view.tags.join(','),
        view.attribution?.ownerUserId,
        view.attribution?.cloudSkillId,
        view.attribution?.workspaceId,
        view.attribution?.baseHash,
        view.attribution?.latestCloudHash,
        view.deployments.map((d) => [d.scope, d.toolType, d.projectRoot, d.mode, d.healthStatus].join(':')).join(';'),
      ].join('|'),
    )
    .join('\n');
}

// What the opened detail follows of its record.
function followSignature(record: PageRecord): string {
  const library = record.library;
  return [
    record.skill.id,
    record.skill.directoryHash,
    record.source,
    record.actionState,
    record.cloudMissing,
    library?.cloudSkillId,
    library?.workspaceId,
    library?.baseVersion,
    record.latestVersion?.id,
    (record.installations as Array<{ id?: string; status?: string }>).map((installation) => `${installation.id}:${installation.status}`).join(','),
  ].join('|');
}

function useCatalogue(
  userId: string | null,
  workspaceIds: string[],
  reload: number,
): Catalogue & { replaceIcon: (skillId: string, icon: string) => void } {
  const key = userId && workspaceIds.length > 0 ? [userId, ...[...workspaceIds].sort()].join('\u0000') : 'signed-out';
  const [state, setState] = useState<Catalogue>({ key: 'signed-out', entries: [], ready: false });
  const ticket = useRef(0);
  useEffect(() => {
    const mine = ++ticket.current;
    if (key === 'signed-out') return;
    const ids = key.split('\u0000').slice(1);
    void Promise.allSettled(ids.map((id) => cloudApi.getSkillCatalog(id))).then((answers) => {
      if (mine !== ticket.current) return;
      const entries = answers.flatMap((answer) => (answer.status === 'fulfilled' ? answer.value : []));
      setState({ key, entries, ready: answers.every((answer) => answer.status === 'fulfilled') });
    });
  }, [key, reload]);
  // A new icon shows at once, while the catalogue is still the one of this user and these spaces.
  const replaceIcon = useCallback(
    (skillId: string, icon: string) =>
      setState((current) =>
        current.key !== key
          ? current
          : {
              ...current,
              entries: current.entries.map((entry) => (entry.skill.id === skillId ? { ...entry, skill: { ...entry.skill, icon } } : entry)),
            },
      ),
    [key],
  );
  return { ...(state.key === key ? state : { key, entries: [], ready: false }), replaceIcon };
}

function RecordSkillCard({
  candidates,
  reloadToken,
  cover,
  ...props
}: SkillCardProps & {
  candidates: IconCandidate[];
  reloadToken: number;
  cover: { reference: string | null; workspaceId: string | null; skillId: string | null };
}) {
  const iconUrl = useSkillIcon(candidates, reloadToken);
  const resolved = useCover(cover.reference, cover.workspaceId, cover.skillId);
  // A cover that failed to load leaves the card with its icon.
  const kind = parseReference(cover.reference)?.kind;
  const coverReference = resolved.status !== 'failed' && (kind === 'blob' || kind === 'local') ? cover.reference : null;
  return <SkillCard {...props} iconUrl={iconUrl} coverReference={coverReference} coverUrl={resolved.url} />;
}

export function iconCandidates(record: PageRecord, cloudIcon: string | null): IconCandidate[] {
  const library = record.library;
  const ids = { workspaceId: library?.workspaceId ?? null, skillId: library?.cloudSkillId ?? null };
  const own: IconCandidate = {
    icon: record.skill.icon,
    iconSource: library?.displayIconSource === 'author' || library?.displayIconSource === 'custom' ? library.displayIconSource : null,
    declaredIcon: library?.declaredIcon ?? null,
    rootPath: libraryFolder(record),
    ...ids,
  };
  return cloudIcon ? [own, { icon: cloudIcon, ...ids }] : [own];
}

export function DeviceSkillsPage() {
  const { t, locale } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const { showToast } = useToast();
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const workspaceState = useWorkspaceStore();
  const workspaces = useMemo(() => (userId && workspaceState.ownerUserId === userId ? workspaceState.workspaces : []), [userId, workspaceState]);
  const scannedSkills = useSkillsStore((state) => state.scannedSkills);
  const scanIssues = useSkillsStore((state) => state.scanIssues);
  const libraryViews = useSkillsStore((state) => state.libraryViews);
  const firstSeen = useSkillsStore((state) => state.skillFirstSeen);
  const agents = useDetectedAgentsStore((state) => state.detectedAgents);
  const scanSources = useSettingsStore((state) => state.scanSources);
  const selectedAgentStored = useNavigationStore((state) => state.selectedAgent);
  const selectedProjectStored = useNavigationStore((state) => state.selectedProject);
  const { scan, scanning, error: scanError } = useSkillScan();

  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [category, setCategory] = useState('all');
  const [issuesOpen, setIssuesOpen] = useState(false);
  const [detail, setDetail] = useState<{ record: PageRecord; value: DeviceDetail; versions: CloudVersion[] } | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);
  const [unbindRecord, setUnbindRecord] = useState<PageRecord | null>(null);
  const [rollbackChoice, setRollbackChoice] = useState<{ record: PageRecord; version: CloudVersion } | null>(null);
  const [resetRecord, setResetRecord] = useState<PageRecord | null>(null);
  const [cloudBusy, setCloudBusy] = useState(false);
  const refreshTicket = useRef(0);
  const [iconReload, setIconReload] = useState(0);
  // The list scrolls on its own, so that the header can fold away above it.
  const [listRegion, setListRegion] = useState<HTMLElement | null>(null);

  const groups = useMemo(() => groupScannedSkills(scannedSkills), [scannedSkills]);
  const [catalogueReload, setCatalogueReload] = useState(0);
  const catalogue = useCatalogue(
    userId,
    workspaces.map((w) => w.id),
    catalogueReload,
  );
  const latestBySkill = useMemo(() => new Map(catalogue.entries.map((entry) => [entry.skill.id, entry])), [catalogue.entries]);

  const records = useMemo(() => {
    const latestOf = (id: string): LatestVersion | null => {
      const version = latestBySkill.get(id)?.latestVersion;
      return version
        ? { id: version.id, versionNo: version.versionNo, contentHash: version.contentHash, createdAt: version.createdAt, manifest: version.manifest }
        : null;
    };
    const built = buildRecords(libraryViews, groups, latestOf, (id) => latestBySkill.get(id)?.installations ?? []);
    const index = {
      ready: catalogue.ready,
      workspaceIds: workspaces.map((w) => w.id),
      has: (workspaceId: string, skillId: string) =>
        catalogue.entries.some((entry) => entry.skill.id === skillId && entry.skill.workspaceId === workspaceId),
    };
    return built.map((record) => ({ ...record, cloudMissing: isCloudMissing(record, index) }));
  }, [libraryViews, groups, latestBySkill, catalogue, workspaces]);

  const refreshRecords = useCallback(
    async (silent = false) => {
      const mine = ++refreshTicket.current;
      if (!silent) setLoading(true);
      try {
        const args = { refreshStatus: true, ownerUserId: userId, visibleWorkspaceIds: visibleWorkspaceIds(userId) };
        let views = await listLibrarySkills(args);
        const observations = views.flatMap((view) => {
          const attribution = view.attribution;
          const latest = attribution ? latestBySkill.get(attribution.cloudSkillId)?.latestVersion : null;
          if (!attribution || !latest) return [];
          if (latest.id === attribution.latestCloudVersion && latest.contentHash === attribution.latestCloudHash) return [];
          return [{ cloudSkillId: attribution.cloudSkillId, latestVersion: latest.id, latestHash: latest.contentHash }];
        });
        if (observations.length > 0) {
          await observeLibraryCloudVersions({ observations }).catch(() => undefined);
          views = await listLibrarySkills(args);
        }
        if (mine !== refreshTicket.current) return;
        useSkillsStore.getState().setLibraryViews(views);
        setLoadError(null);
      } catch (failure) {
        if (mine !== refreshTicket.current) return;
        setLoadError(failure instanceof Error && failure.message ? failure.message : t('deviceSkills.loadFailed'));
      } finally {
        if (mine === refreshTicket.current) setLoading(false);
      }
    },
    [userId, latestBySkill, t],
  );

  // Any input change lists again; equal data keeps its signature and lists no more.
  const signature = useMemo(() => viewsSignature(libraryViews), [libraryViews]);
  const catalogueSignature = catalogue.entries.map((entry) => `${entry.skill.id}:${entry.latestVersion?.id ?? ''}`).join(',');
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the records follow the back end's library
    void refreshRecords();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [groups, userId, signature, catalogueSignature]);

  // On entering the page: load the saved scan state, and scan when the last scan is not this user's.
  useEffect(() => {
    const store = useSkillsStore.getState();
    void store.ensureScanMeta();
    if (store.lastScanOwnerUserId === undefined || store.lastScanOwnerUserId !== userId || store.scannedSkills.length === 0) {
      void scan({ silent: true }).catch(() => undefined);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const rescan = useCallback(async () => {
    await scan({ silent: true, afterCurrent: true });
    // A folder this page just made (a project copy) is watched from now on, so the user's own
    // edits to it reach the card without a manual refresh.
    const sources = useSettingsStore.getState().scanSources.filter((source) => source.kind === 'project');
    await configureScanWatcher({ sources }).catch(() => undefined);
  }, [scan]);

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
      setCatalogueReload((value) => value + 1);
      await refreshRecords(true);
    },
    rescan,
  });

  const displayEditOptions = useMemo(
    () => ({
      ownerUserId: userId,
      personalWorkspaceId: workspaces.find((w) => w.workspaceType === 'personal')?.id ?? null,
      refresh: async () => {
        setCatalogueReload((value) => value + 1);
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
    [userId, workspaces, refreshRecords, showToast, showErrorPrompt, t, catalogue.replaceIcon],
  );
  const displayEdit = useDisplayInfoEdit(displayEditOptions);

  // The versions come from the skill's own workspace (which may be a team's), else the personal one.
  const detailTicket = useRef(0);
  const personalWorkspaceId = workspaces.find((w) => w.workspaceType === 'personal')?.id ?? null;
  async function openDetail(record: PageRecord, silent = false) {
    const folder = libraryFolder(record);
    if (!folder) {
      if (!silent) showErrorPrompt(new Error(t('deviceSkills.missingLocalFolder')), t('skills.loadDetailFailed'), { flow: 'device-detail' });
      return;
    }
    const mine = ++detailTicket.current;
    if (!silent) setDetailLoading(true);
    const library = record.library;
    const cloudSkillId = library?.cloudSkillId ?? null;
    try {
      const { manifest, versions } = await loadDetailParts(folder, {
        workspaceId: cloudSkillId ? (library?.workspaceId ?? personalWorkspaceId) : null,
        skillId: cloudSkillId,
      });
      if (mine !== detailTicket.current) return;
      const entry = cloudSkillId ? latestBySkill.get(cloudSkillId) : undefined;
      const chosen = chooseIcon(iconCandidates(record, entry?.skill.icon ?? null));
      setDetail({
        record,
        versions: newestFirst(versions),
        value: {
          id: record.skill.id,
          name: record.skill.name,
          tone: recordTone(record),
          tags: library?.tags ?? [],
          version:
            versions.find((v) => v.id === library?.baseVersion || String(v.versionNo) === library?.baseVersion)?.versionNo.toString() ??
            record.skill.version,
          modifiedAt: record.skill.modifiedAt ?? (library ? Date.parse(library.updatedAt) || null : null),
          description: library?.displayDescription ?? record.skill.description,
          cloudMissing: record.cloudMissing,
          sourceBadge: cloudSkillId ? (library?.workspaceType ?? null) : null,
          sourceUrl: entry?.skill.sourceUrl ?? null,
          folder,
          manifest,
          fileChanges: detailFileChanges(manifest, versions, library?.baseVersion),
          icon: chosen.reference,
          coverReference: library?.coverBlobRef ?? null,
          displayStyle: library?.displayStyle ?? null,
        },
      });
    } catch (failure) {
      if (mine !== detailTicket.current || silent) return;
      setDetail(null);
      showErrorPrompt(failure, t('skills.loadDetailFailed'), { flow: 'device-detail' });
    } finally {
      if (mine === detailTicket.current && !silent) setDetailLoading(false);
    }
  }

  // The opened skill is followed: when its record changes (a flow updated, reset or unlinked it),
  // the detail reloads quietly instead of closing.
  const openedId = detail?.record.skill.id ?? null;
  const openedRecord = openedId ? records.find((record) => record.skill.id === openedId) : undefined;
  const openedSignature = openedRecord ? followSignature(openedRecord) : null;
  const shownSignature = detail ? followSignature(detail.record) : null;
  useEffect(() => {
    if (!openedRecord || openedSignature === shownSignature) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the detail follows its record's changes
    void openDetail(openedRecord, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [openedSignature, shownSignature]);

  // The detail's own actions, by the record's state, in the order the header shows them.
  function detailActions(record: PageRecord) {
    const library = record.library;
    const local = record.source === 'local';
    const uploadable = record.actionState === 'can_upload' && !record.cloudMissing;
    return (
      <>
        {library?.cloudSkillId && userId && (
          <Button variant="secondary" onClick={() => setUnbindRecord(record)}>
            {t('skillDetail.unbind')}
          </Button>
        )}
        {record.actionState === 'can_update' && (
          <Button variant="secondary" onClick={() => cloud.startUpdate(record)}>
            {t('deviceSkills.update')}
          </Button>
        )}
        {uploadable && !local && !isTeamViewer(record, workspaces) && userId && library?.cloudSkillId && (
          <Button variant="secondary" onClick={() => cloud.reupload(record)}>
            {t('deviceSkills.reupload')}
          </Button>
        )}
        {uploadable && local && (
          <Button variant="secondary" onClick={() => cloud.startUpload(record)}>
            {t('deviceSkills.upload')}
          </Button>
        )}
      </>
    );
  }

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
        void openDetail(record);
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
          onOpen={() => void openDetail(record)}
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
      {detailLoading && (
        <div className="device-skills__loading" role="status">
          {t('deviceSkills.loadingDetails')}
        </div>
      )}
      <ScanIssuesDialog open={issuesOpen} issues={scanIssues} onClose={() => setIssuesOpen(false)} />
      <DetailDialog
        detail={detail?.value ?? null}
        iconWorkspaceId={detail?.record.library?.workspaceId}
        iconSkillId={detail?.record.library?.cloudSkillId}
        onClose={() => setDetail(null)}
        onUninstall={
          detail
            ? () => {
                const record = detail.record;
                setDetail(null);
                flows.uninstall(record);
              }
            : undefined
        }
        onLaunchFailed={(message) => showErrorPrompt(new Error(message), message, { flow: 'device-launch' })}
        extraActions={detail ? detailActions(detail.record) : undefined}
        fileActions={
          detail?.record.library?.cloudSkillId && userId && isOffBaseline(detail.record) ? (
            <Button size="small" variant="secondary" onClick={() => setResetRecord(detail.record)}>
              {t('deviceSkills.resetSkill')}
            </Button>
          ) : undefined
        }
        versions={
          detail?.record.library?.cloudSkillId && !detail.record.cloudMissing ? (
            <VersionList
              versions={detail.versions}
              currentId={currentVersionId(detail.versions, detail.record.library.baseVersion)}
              showAuthor={detail.record.library.workspaceType === 'team' || detail.record.library.workspaceType === 'creator'}
              onSwitch={userId ? (version) => setRollbackChoice({ record: detail.record, version }) : undefined}
            />
          ) : undefined
        }
      />
      <PromptDialog
        open={unbindRecord !== null}
        title={t('skillDetail.unbind')}
        description={t('skillDetail.unbindConfirmDescription')}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('skillDetail.unbind')}
        confirmVariant="danger"
        busy={cloudBusy}
        onClose={() => !cloudBusy && setUnbindRecord(null)}
        onConfirm={() => {
          if (!unbindRecord) return;
          setCloudBusy(true);
          void cloud.unbind(unbindRecord).then((done) => {
            setCloudBusy(false);
            if (done) setUnbindRecord(null);
          });
        }}
      />
      <PromptDialog
        open={rollbackChoice !== null}
        title={t('deviceSkills.rollbackVersionConfirmTitle')}
        description={
          rollbackChoice
            ? t('deviceSkills.rollbackVersionConfirmMessage', {
                version: String(rollbackChoice.version.versionNo),
                name: rollbackChoice.record.skill.name,
              })
            : undefined
        }
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.rollbackVersion')}
        confirmVariant="danger"
        busy={cloudBusy}
        onClose={() => !cloudBusy && setRollbackChoice(null)}
        onConfirm={() => {
          if (!rollbackChoice) return;
          setCloudBusy(true);
          void cloud.rollback(rollbackChoice.record, rollbackChoice.version).then(() => {
            setCloudBusy(false);
            setRollbackChoice(null);
          });
        }}
      />
      <PromptDialog
        open={resetRecord !== null}
        title={t('deviceSkills.resetSkillTitle')}
        description={t('deviceSkills.resetSkillDescription')}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.resetSkillConfirm')}
        confirmVariant="danger"
        busy={cloudBusy}
        onClose={() => !cloudBusy && setResetRecord(null)}
        onConfirm={() => {
          if (!resetRecord) return;
          const versions = detail?.record.skill.id === resetRecord.skill.id ? detail.versions : [];
          setCloudBusy(true);
          void cloud.reset(resetRecord, versions).then(() => {
            setCloudBusy(false);
            setResetRecord(null);
          });
        }}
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
