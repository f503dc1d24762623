// The sidebar's navigation: the cloud spaces and the local lists of agents and projects with
// their skill counts, in the order the user dragged them into.

import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { canonicalizeScanSourcePath, pickFolder } from '../../../bridge';
import {
  CreateWorkspaceDialog,
  SignInDialog,
  WorkspaceAvatar,
  creatorBadgeImage,
  personalSpaceImage,
  cloudApi,
  mayCreateTeam,
  refreshWorkspaces,
  useAuthStore,
  useErrorPrompt,
  useWorkspaceActions,
  isUpgradeRequiredError,
} from '../../../cloud';
import { agentDisplayName, agentLogo } from '../../../features/device-skills';
import { catalogCache, loadTeamSkillsPage } from '../../../features/spaces';
import { useTranslation } from '../../../i18n';
import { platformWord } from '../../../platform/platformWord';
import {
  comparablePath,
  groupScannedSkills,
  pathDisplayName,
  pathsOverlap,
  useDetectedAgentsStore,
  useNavigationStore,
  useSettingsStore,
  useSkillsStore,
  useSystemPhase,
  useWorkspaceStore,
  type DeviceScope,
  type SidebarList,
} from '../../../stores';
import { SegmentedPill, Tooltip, useListAnimation, useToast } from '../../../ui';
import {
  GLOBAL_ENTRY,
  agentCounts,
  applySavedOrder,
  applySavedSpaceOrder,
  globalCount,
  mergeVisibleOrder,
  projectCounts,
  sortedEntries,
  visibleEntries,
  type ListEntry,
} from './sidebarLists';
import { useDragReorder } from './useDragReorder';
import './sidebar.css';

const SIDEBAR_LIST_ANIMATION_MS = 200;

function ReorderList({
  list,
  entries,
  full,
  children,
}: {
  list: SidebarList;
  entries: readonly { value: string }[];
  full: readonly string[];
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  // Dragging moves the rows itself; entries that appear or go (an emptied list hidden, an agent
  // found) fade.
  useListAnimation(ref, { duration: SIDEBAR_LIST_ANIMATION_MS, moves: false });
  const setOrder = useNavigationStore((state) => state.setSidebarOrder);
  const { onPointerDown, takeClick } = useDragReorder(ref, (next) =>
    setOrder(
      list,
      mergeVisibleOrder(
        full,
        entries.map((e) => e.value),
        next,
      ),
    ),
  );
  return (
    <div
      ref={ref}
      className="sidebar__scope-list"
      onPointerDown={onPointerDown}
      onClickCapture={(event) => {
        if (takeClick()) {
          event.stopPropagation();
          event.preventDefault();
        }
      }}
    >
      {children}
    </div>
  );
}

function AgentLogo({ id }: { id: string }) {
  return <img className="sidebar__scope-icon sidebar__scope-logo" src={agentLogo(id) ?? undefined} alt="" aria-hidden="true" draggable={false} />;
}

function ScopeItem({
  entry,
  active,
  sortable,
  icon,
  onSelect,
}: {
  entry: ListEntry;
  active: boolean;
  sortable: boolean;
  icon?: ReactNode;
  onSelect: () => void;
}) {
  const classes = ['sidebar__scope-item', sortable && 'sidebar__scope-item--sortable', active && 'sidebar__scope-item--active']
    .filter(Boolean)
    .join(' ');
  return (
    <button
      type="button"
      className={classes}
      aria-pressed={active}
      data-reorder-id={sortable ? entry.value : undefined}
      data-value={entry.value}
      onClick={onSelect}
    >
      {icon ?? <span className="sidebar__scope-icon sidebar__scope-icon--fallback">{(entry.label.charAt(0) || '?').toUpperCase()}</span>}
      <span className="sidebar__scope-label">{entry.label}</span>
      <span className="sidebar__scope-count">{entry.count}</span>
    </button>
  );
}

function useAddProject() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  return async () => {
    try {
      const picked: unknown = await pickFolder({ title: t('settings.addDirectory') });
      const chosen = Array.isArray(picked) ? (picked[0] as unknown) : picked;
      if (typeof chosen !== 'string' || chosen === '') return;
      const canonical = await canonicalizeScanSourcePath({ path: chosen });
      const windows = platformWord() === 'windows';
      const sources = useSettingsStore.getState().scanSources;
      const existing = await Promise.all(sources.map((source) => canonicalizeScanSourcePath({ path: source.path }).catch(() => source.path)));
      const form = comparablePath(canonical, windows);
      if (existing.some((path) => pathsOverlap(form, comparablePath(path, windows)))) {
        showErrorPrompt(new Error(t('settings.pathDuplicateError')), t('settings.pathDuplicateError'), { flow: 'scan-directory-add' });
        return;
      }
      useSettingsStore.getState().setScanSources([...useSettingsStore.getState().scanSources, { path: canonical, kind: 'project' }]);
      showToast(t('settings.scanDirectoryAdded'), 'success');
    } catch (failure) {
      showErrorPrompt(failure, t('settings.directoryPickerFailed'), { flow: 'scan-directory-picker' });
    }
  };
}

// Long enough after the sidebar lists the teams not to compete with what the window draws first.
const TEAM_PAGE_PRELOAD_MS = 500;

function SpacesSection() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const page = useNavigationStore((state) => state.route.page);
  const navigate = useNavigationStore((state) => state.navigate);
  const savedSpaces = useNavigationStore((state) => state.sidebarOrder.spaces);
  const workspaceState = useWorkspaceStore();
  const [signInOpen, setSignInOpen] = useState(false);
  const [createOpen, setCreateOpen] = useState(false);
  const workspaces = userId && workspaceState.ownerUserId === userId ? workspaceState.workspaces : [];
  const actions = useWorkspaceActions(
    null,
    (selectId) => (userId ? refreshWorkspaces(userId, selectId) : Promise.resolve()),
    (_kind, error) => {
      if (isUpgradeRequiredError(error) && error.feature === 'creator_space') showToast(t('teamSkills.creatorCreateSubscriptionRequired'), 'error');
      else showErrorPrompt(error, t('teamSkills.operationFailed'), { flow: 'workspace-create' });
    },
  );
  const teams = applySavedSpaceOrder(
    workspaces.filter((w) => w.workspaceType === 'team').map((w) => ({ value: w.id, name: w.name, workspace: w })),
    savedSpaces,
  );
  const creators = workspaces.filter((w) => w.workspaceType === 'creator');
  const current = workspaceState.currentTeamWorkspaceId;
  const personal = workspaces.find((w) => w.workspaceType === 'personal') ?? null;
  const personalId = personal?.id ?? null;
  const offersTeamPage = teams.length + creators.length > 0;
  // The team page is its own script: once the sidebar offers a team, the script is fetched in the
  // background, so that the first opening of a team waits only for its skills.
  useEffect(() => {
    if (!offersTeamPage) return;
    const timer = setTimeout(() => void loadTeamSkillsPage().catch(() => undefined), TEAM_PAGE_PRELOAD_MS);
    return () => clearTimeout(timer);
  }, [offersTeamPage]);
  // Resting on a space entry warms its catalogue so that opening it paints at once.
  const prefetch = (workspaceId: string | null) => ({
    onPointerEnter: () => catalogCache.schedulePrefetch(userId, workspaceId),
    onFocus: () => catalogCache.schedulePrefetch(userId, workspaceId),
    onPointerLeave: () => catalogCache.cancelPrefetch(userId, workspaceId),
    onBlur: () => catalogCache.cancelPrefetch(userId, workspaceId),
  });

  async function addSpace() {
    if (!userId) {
      setSignInOpen(true);
      return;
    }
    if (!(await mayCreateTeam())) {
      showToast(t('teamQuota.reached'), 'error');
      return;
    }
    setCreateOpen(true);
  }

  const selectSpace = (id: string) => {
    if (userId) useWorkspaceStore.getState().selectTeamWorkspace(userId, id);
    if (page !== 'team-skills') navigate({ page: 'team-skills' });
  };
  const spaceClass = (id: string, sortable: boolean) =>
    ['sidebar__asset-item', sortable && 'sidebar__asset-item--sortable', page === 'team-skills' && current === id && 'sidebar__asset-item--active']
      .filter(Boolean)
      .join(' ');

  return (
    <section className="sidebar__section">
      <div className="sidebar__section-header">
        <span className="sidebar__section-title">{t('nav.cloudSection')}</span>
        <Tooltip content={t('nav.newWorkspace')}>
          <button type="button" className="sidebar__section-add" aria-label={t('nav.newWorkspace')} onClick={() => void addSpace()}>
            <i className="iconfont icon-add-blod" aria-hidden="true" />
          </button>
        </Tooltip>
      </div>
      <div className="sidebar__assets-list">
        <button
          type="button"
          data-testid="sidebar-personal-space"
          className={`sidebar__asset-item${page === 'personal-skills' ? ' sidebar__asset-item--active' : ''}`}
          aria-pressed={page === 'personal-skills'}
          onClick={() => navigate({ page: 'personal-skills' })}
          {...prefetch(personalId)}
        >
          {personal ? (
            <WorkspaceAvatar workspace={personal} className="sidebar__scope-icon" />
          ) : (
            <img className="workspace-avatar sidebar__scope-icon" src={personalSpaceImage} alt="" aria-hidden="true" />
          )}
          <span className="sidebar__scope-label">{t('nav.personalSkills')}</span>
        </button>
        <ReorderList list="spaces" entries={teams} full={teams.map((team) => team.value)}>
          {teams.map((team) => (
            <button
              key={team.value}
              type="button"
              className={spaceClass(team.value, true)}
              data-reorder-id={team.value}
              aria-pressed={page === 'team-skills' && current === team.value}
              onClick={() => selectSpace(team.value)}
              {...prefetch(team.value)}
            >
              <WorkspaceAvatar workspace={team.workspace} className="sidebar__scope-icon" />
              <span className="sidebar__scope-label">{team.name}</span>
            </button>
          ))}
        </ReorderList>
        {creators.map((creator) => (
          <button
            key={creator.id}
            type="button"
            className={spaceClass(creator.id, false)}
            aria-pressed={page === 'team-skills' && current === creator.id}
            onClick={() => selectSpace(creator.id)}
            {...prefetch(creator.id)}
          >
            <WorkspaceAvatar workspace={creator} className="sidebar__scope-icon" />
            <span className="sidebar__scope-label">{creator.name}</span>
            <img className="sidebar__creator-badge" src={creatorBadgeImage} alt={t('nav.creatorBadge')} title={t('nav.creatorBadge')} />
          </button>
        ))}
      </div>
      <SignInDialog open={signInOpen} onClose={() => setSignInOpen(false)} onAuthenticated={() => navigate({ page: 'personal-skills' })} />
      <CreateWorkspaceDialog
        open={createOpen}
        creating={actions.creating}
        onClose={() => setCreateOpen(false)}
        onCreate={actions.create}
        onCreated={() => {
          setCreateOpen(false);
          navigate({ page: 'team-skills' });
        }}
      />
    </section>
  );
}

function LocalSection() {
  const { t } = useTranslation();
  const nav = useNavigationStore();
  const views = useSkillsStore((state) => state.libraryViews);
  const scanned = useSkillsStore((state) => state.scannedSkills);
  const agents = useDetectedAgentsStore((state) => state.detectedAgents);
  const scanSources = useSettingsStore((state) => state.scanSources);
  const sidebarCollapsed = nav.sidebarCollapsed;
  const addProject = useAddProject();

  const groups = useMemo(() => groupScannedSkills(scanned), [scanned]);
  const agentEntries = applySavedOrder(
    sortedEntries(
      agentCounts(
        views,
        groups,
        agents.map((a) => a.toolType),
      ),
      agentDisplayName,
    ),
    nav.sidebarOrder.agents,
  );
  const projectEntries = applySavedOrder(
    sortedEntries(
      projectCounts(
        views,
        groups,
        scanSources.filter((s) => s.kind === 'project').map((s) => s.path),
      ),
      pathDisplayName,
    ),
    nav.sidebarOrder.projects,
  );
  const onDevicePage = nav.route.page === 'device-skills';

  const select = (scope: DeviceScope, value: string | null) => {
    if (!onDevicePage) nav.navigate({ page: 'device-skills' });
    nav.setDeviceScope(scope);
    if (scope === 'global') nav.selectAgent(value);
    else nav.selectProject(value);
  };

  const agentList = () => {
    const visible = visibleEntries(agentEntries, nav.scopeCollapsed);
    const pinned: ListEntry = { value: GLOBAL_ENTRY, label: t('nav.globalScope'), count: globalCount(views) };
    return (
      <div className="sidebar__scope-group" data-scope="global">
        <ScopeItem
          entry={pinned}
          sortable={false}
          active={onDevicePage && nav.deviceScope === 'global' && nav.selectedAgent === null}
          icon={<AgentLogo id="all" />}
          onSelect={() => select('global', null)}
        />
        <ReorderList list="agents" entries={visible} full={agentEntries.map((e) => e.value)}>
          {visible.map((entry) => (
            <ScopeItem
              key={entry.value}
              entry={entry}
              sortable
              icon={agentLogo(entry.value) ? <AgentLogo id={entry.value} /> : undefined}
              active={onDevicePage && nav.deviceScope === 'global' && nav.selectedAgent === entry.value}
              onSelect={() => select('global', entry.value)}
            />
          ))}
        </ReorderList>
      </div>
    );
  };

  const projectList = () => {
    const visible = visibleEntries(projectEntries, nav.scopeCollapsed);
    return (
      <div className="sidebar__scope-group" data-scope="project">
        <ReorderList list="projects" entries={visible} full={projectEntries.map((e) => e.value)}>
          {visible.map((entry) => (
            <ScopeItem
              key={entry.value}
              entry={entry}
              sortable
              icon={<i className="iconfont icon-wenjianjia sidebar__scope-icon" aria-hidden="true" />}
              active={onDevicePage && nav.deviceScope === 'project' && nav.selectedProject === entry.value}
              onSelect={() => select('project', entry.value)}
            />
          ))}
        </ReorderList>
        <button type="button" className="sidebar__scope-item sidebar__scope-item--add" onClick={() => void addProject()}>
          <i className="iconfont icon-add-blod sidebar__scope-icon" aria-hidden="true" />
          <span className="sidebar__scope-label">{t('nav.addProject')}</span>
        </button>
      </div>
    );
  };

  return (
    <section className="sidebar__section">
      <div className="sidebar__section-header">
        <span className="sidebar__section-title">{t('nav.localSection')}</span>
      </div>
      {sidebarCollapsed ? (
        <>
          <div className="sidebar__group-title">{t('nav.agents')}</div>
          {agentList()}
          <div className="sidebar__group-title">{t('nav.projects')}</div>
          {projectList()}
        </>
      ) : (
        <>
          <div className="sidebar__scope-header">
            <SegmentedPill
              label={t('nav.scope')}
              value={nav.deviceScope}
              options={[
                { value: 'global', label: t('nav.agents'), tooltip: t('nav.agents') },
                { value: 'project', label: t('nav.projects'), tooltip: t('nav.projects') },
              ]}
              onChange={(scope) => nav.setDeviceScope(scope)}
            />
            <Tooltip content={nav.scopeCollapsed ? t('nav.expandTooltip') : t('nav.collapseTooltip')}>
              <button
                type="button"
                className="sidebar__scope-collapse"
                aria-label={nav.scopeCollapsed ? t('nav.expand') : t('nav.collapse')}
                aria-pressed={nav.scopeCollapsed}
                onClick={() => nav.setScopeCollapsed(!nav.scopeCollapsed)}
              >
                <i className={`iconfont ${nav.scopeCollapsed ? 'icon-zhankai' : 'icon-zhedie'}`} aria-hidden="true" />
              </button>
            </Tooltip>
          </div>
          {nav.deviceScope === 'global' ? agentList() : projectList()}
        </>
      )}
    </section>
  );
}

export function SidebarNavigation() {
  return (
    <nav className="sidebar__nav">
      <SpacesSection />
      <LocalSection />
    </nav>
  );
}

export function BetaBadge() {
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const phase = useSystemPhase(cloudApi.getSystemPhase, userId);
  return phase?.phase === 'beta' ? <span className="sidebar__beta-badge">BETA</span> : null;
}

export function SidebarToggle() {
  const { t } = useTranslation();
  const collapsed = useNavigationStore((state) => state.sidebarCollapsed);
  const toggle = useNavigationStore((state) => state.toggleSidebarCollapsed);
  const label = collapsed ? t('nav.expandSidebar') : t('nav.collapseSidebar');
  return (
    <Tooltip content={label}>
      <button type="button" className="sidebar-toggle" aria-label={label} aria-expanded={!collapsed} onClick={toggle}>
        <i className={`iconfont ${collapsed ? 'icon-chevron-right-bold' : 'icon-chevron-left-bold'}`} aria-hidden="true" />
      </button>
    </Tooltip>
  );
}
