// Page records of the device skills page: one card per library skill and one per scanned skill
// the library does not manage, and the views (library, one agent, one project) cut from them.

import type {
  DeploymentHealth,
  LibrarySkillListItem,
  ListingActionState,
  ListingSyncState,
  ScannedSkillSource,
  SkillDeploymentRecord,
} from '../../bridge';
import { isProjectOnly, primaryPath, type ScanGroup, type SkillObservation } from '../../stores';

export type RecordSource = 'local' | 'personal' | 'team';

export interface SkillGroup {
  id: string;
  slug: string | null;
  contentHash: string | null;
  directoryHash: string | null;
  name: string;
  icon: string | null;
  description: string | null;
  version: string | null;
  paths: string[];
  observations: SkillObservation[];
  agentToolTypes: string[];
  sources: ScannedSkillSource[];
  projectRoots: string[];
  createdAt: number | null;
  modifiedAt: number | null;
}

export interface LatestVersion {
  id: string;
  versionNo: string | number;
  contentHash: string;
  createdAt?: string;
  manifest?: unknown;
}

export interface LibraryPart {
  librarySkillId: string;
  libraryPath: string;
  relPath: string;
  actionState: ListingActionState;
  listingSyncState: ListingSyncState;
  coverBlobRef: string | null;
  displayStyle: string;
  displayTitle: string | null;
  displayDescription: string | null;
  displayVersion: string | null;
  displayIcon: string | null;
  displayIconSource: string | null;
  iconTone: number;
  declaredIcon: string | null;
  tags: string[];
  attributionWorkspaceIds: string[];
  deployments: SkillDeploymentRecord[];
  ownerUserId: string | null;
  cloudSkillId: string | null;
  workspaceId: string | null;
  workspaceType: string | null;
  baseVersion: string | null;
  baseHash: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface PageRecord {
  skill: SkillGroup;
  source: RecordSource;
  actionState: ListingActionState;
  pathStates: { path: string; status: 'managed' | 'local_only' }[];
  latestVersion: LatestVersion | null;
  installations: unknown[];
  library?: LibraryPart;
  cloudMissing: boolean;
}

export const LIBRARY_ID_PREFIX = 'library:';
const collator = new Intl.Collator('zh-CN');

function distinct<T>(values: readonly T[]): T[] {
  return [...new Set(values)];
}

export function libraryRecord(view: LibrarySkillListItem, latest: LatestVersion | null = null, installations: unknown[] = []): PageRecord {
  const deployments = view.deployments;
  const observations: SkillObservation[] = deployments.map((deployment) => ({
    path: deployment.targetPath,
    contentHash: deployment.deployedHash,
    directoryHash: deployment.deployedHash,
    agentToolType: deployment.toolType ?? '',
    projectRoot: deployment.projectRoot,
    createdAt: null,
    modifiedAt: null,
  }));
  const projectRoots = distinct(deployments.filter((d) => d.scope === 'project' && d.projectRoot).map((d) => d.projectRoot as string));
  const hasGlobal = deployments.some((d) => d.scope === 'agent_global');
  const sources: ScannedSkillSource[] = [];
  if (hasGlobal) sources.push('tool_installed');
  if (projectRoots.length > 0) sources.push('project');
  const attribution = view.attribution;
  return {
    skill: {
      id: LIBRARY_ID_PREFIX + view.id,
      slug: view.slug,
      contentHash: view.contentHash,
      directoryHash: view.contentHash,
      name: view.title,
      icon: view.icon,
      description: view.description,
      version: latest ? String(latest.versionNo) : view.version,
      paths: deployments.map((d) => d.targetPath),
      observations,
      agentToolTypes: distinct(observations.map((o) => o.agentToolType).filter((type) => type !== '')),
      sources,
      projectRoots,
      createdAt: view.createdAtMs,
      modifiedAt: view.modifiedAtMs,
    },
    source: view.source,
    actionState: view.actionState,
    pathStates: observations.map((o) => ({ path: o.path, status: 'managed' })),
    latestVersion: latest,
    installations,
    library: {
      librarySkillId: view.id,
      libraryPath: view.libraryPath,
      relPath: view.relPath,
      actionState: view.actionState,
      listingSyncState: view.listingSyncState,
      coverBlobRef: view.coverBlobRef,
      displayStyle: view.displayStyle,
      displayTitle: view.displayName,
      displayDescription: view.displayDescription,
      displayVersion: view.displayVersion,
      displayIcon: view.icon,
      displayIconSource: view.iconSource,
      iconTone: view.iconTone,
      declaredIcon: view.declaredIcon,
      tags: view.tags,
      attributionWorkspaceIds: view.attributionWorkspaceIds,
      deployments,
      ownerUserId: attribution?.ownerUserId ?? null,
      cloudSkillId: attribution?.cloudSkillId ?? null,
      workspaceId: attribution?.workspaceId ?? null,
      workspaceType: attribution?.workspaceType ?? null,
      baseVersion: attribution?.baseVersion ?? null,
      baseHash: attribution?.baseHash ?? null,
      createdAt: view.createdAt,
      updatedAt: view.updatedAt,
    },
    cloudMissing: false,
  };
}

export function scanOnlyRecord(group: ScanGroup): PageRecord {
  return {
    skill: { ...group },
    source: 'local',
    actionState: 'can_upload',
    pathStates: group.observations.map((o) => ({ path: o.path, status: 'local_only' })),
    latestVersion: null,
    installations: [],
    cloudMissing: false,
  };
}

// Scanned folders that are the target of a library deployment are shown as that library skill.
export function buildRecords(
  views: readonly LibrarySkillListItem[],
  groups: readonly ScanGroup[],
  latestOf: (cloudSkillId: string) => LatestVersion | null = () => null,
  installationsOf: (cloudSkillId: string) => unknown[] = () => [],
): PageRecord[] {
  const deployed = new Set(views.flatMap((view) => view.deployments.map((d) => d.targetPath)));
  const library = views.map((view) => {
    const cloudId = view.attribution?.cloudSkillId;
    return libraryRecord(view, cloudId ? latestOf(cloudId) : null, cloudId ? installationsOf(cloudId) : []);
  });
  const scanOnly = groups.filter((group) => !group.observations.some((o) => deployed.has(o.path))).map(scanOnlyRecord);
  return [...library, ...scanOnly];
}

// Records shown at once when the scan groups change, before the library answers.
export function interimRecords(groups: readonly ScanGroup[], previous: readonly PageRecord[], reset: boolean): PageRecord[] {
  const scanOnly = groups.map(scanOnlyRecord);
  if (reset || previous.length === 0) return scanOnly;
  const ids = new Set(scanOnly.map((record) => record.skill.id));
  return [...scanOnly, ...previous.filter((record) => !ids.has(record.skill.id))];
}

export const recordPrimaryPath = (record: PageRecord, agent?: string | null): string | null => primaryPath(record.skill, agent);

export function libraryFolder(record: PageRecord): string | null {
  return record.library?.libraryPath || recordPrimaryPath(record);
}

export function projectDeployment(record: PageRecord, projectRoot: string | null): SkillDeploymentRecord | null {
  if (!record.library || !projectRoot) return null;
  return record.library.deployments.find((d) => d.scope === 'project' && d.projectRoot === projectRoot) ?? null;
}

export function projectHealth(record: PageRecord, projectRoot: string | null): DeploymentHealth | null {
  return projectDeployment(record, projectRoot)?.healthStatus ?? null;
}

// Views

export interface ViewInput {
  records: readonly PageRecord[];
  detectedToolTypes: readonly string[];
  projectSources: readonly string[];
  selectedAgent: string | null;
  selectedProject: string | null;
  firstSeen: Readonly<Record<string, number>>;
}

export interface ProjectOption {
  root: string;
  count: number;
}

export interface DeviceView {
  scope: 'global' | 'project';
  agentFilter: string;
  selectedAgent: string | null;
  selectedProject: string | null;
  knownAgents: string[];
  projectOptions: ProjectOption[];
  scoped: PageRecord[];
}

export function projectDisplayName(root: string): string {
  const trimmed = root.replace(/[\\/]+$/, '');
  const segments = trimmed.split(/[\\/]/);
  return segments[segments.length - 1] || root;
}

export function sortRecords(records: readonly PageRecord[], firstSeen: Readonly<Record<string, number>>): PageRecord[] {
  const seen = (record: PageRecord) => {
    const path = recordPrimaryPath(record);
    return path !== null && Object.hasOwn(firstSeen, path) ? (firstSeen[path] ?? 0) : 0;
  };
  return [...records].sort((a, b) => seen(b) - seen(a) || collator.compare(a.skill.name, b.skill.name));
}

export function deviceView(input: ViewInput): DeviceView {
  const globalRecords = input.records.filter((record) => !isProjectOnly(record.skill));
  const projectRecords = input.records.filter((record) => record.skill.projectRoots.length > 0);

  const knownAgents = distinct([...input.detectedToolTypes, ...globalRecords.flatMap((record) => record.skill.agentToolTypes)]);
  const selectedAgent = input.selectedAgent !== null && knownAgents.includes(input.selectedAgent) ? input.selectedAgent : null;

  const counts = new Map<string, number>();
  for (const record of projectRecords) for (const root of distinct(record.skill.projectRoots)) counts.set(root, (counts.get(root) ?? 0) + 1);
  for (const root of input.projectSources) if (!counts.has(root)) counts.set(root, 0);
  const projectOptions = [...counts.entries()]
    .map(([root, count]) => ({ root, count }))
    .sort((a, b) => collator.compare(projectDisplayName(a.root), projectDisplayName(b.root)));
  const selectedProject = input.selectedProject !== null && counts.has(input.selectedProject) ? input.selectedProject : null;

  const scope = selectedProject !== null ? 'project' : 'global';
  const agentFilter = selectedAgent ?? 'library';
  let scoped: PageRecord[];
  if (scope === 'project') {
    scoped = projectRecords.filter((record) => record.skill.projectRoots.includes(selectedProject as string));
  } else if (agentFilter === 'library') {
    scoped = distinct([...globalRecords, ...projectRecords]).filter((record) => record.library && !record.library.relPath.startsWith('.spaces/'));
  } else {
    scoped = globalRecords.filter((record) => record.skill.agentToolTypes.includes(agentFilter));
  }
  return {
    scope,
    agentFilter,
    selectedAgent,
    selectedProject,
    knownAgents,
    projectOptions,
    scoped: sortRecords(scoped, input.firstSeen),
  };
}

// Categories

export interface WorkspaceLike {
  id: string;
  name: string;
  workspaceType: string;
  role?: unknown;
}

export function recordCategory(record: PageRecord, workspaces: readonly WorkspaceLike[]): string {
  if (record.source === 'personal') return 'personal';
  if (record.source === 'team') {
    const id = record.library?.workspaceId;
    return id && workspaces.some((w) => w.id === id && w.workspaceType === 'team') ? `team:${id}` : 'team:';
  }
  return 'local';
}

export interface CategoryOption {
  value: string;
  // A dictionary key, or the workspace name for a team category.
  labelKey?: string;
  label?: string;
}

export function categoryOptions(records: readonly PageRecord[], workspaces: readonly WorkspaceLike[]): CategoryOption[] {
  const present = new Set(records.map((record) => recordCategory(record, workspaces)));
  const options: CategoryOption[] = [{ value: 'all', labelKey: 'deviceSkills.categoryAll' }];
  if (present.has('local')) options.push({ value: 'local', labelKey: 'deviceSkills.categoryLocal' });
  if (present.has('personal')) options.push({ value: 'personal', labelKey: 'nav.personalSkills' });
  for (const workspace of workspaces) {
    if (workspace.workspaceType === 'team' && present.has(`team:${workspace.id}`))
      options.push({ value: `team:${workspace.id}`, label: workspace.name });
  }
  if (present.has('team:')) options.push({ value: 'team:', labelKey: 'nav.teamSkills' });
  return options;
}

// "All" beside a single category would show the same cards twice over: the tabs appear only when
// they can split the list.
export const showCategoryTabs = (options: readonly CategoryOption[]) => options.length > 2;

export function visibleRecords(records: readonly PageRecord[], category: string, workspaces: readonly WorkspaceLike[]): PageRecord[] {
  if (category === 'all') return [...records];
  return records.filter((record) => recordCategory(record, workspaces) === category);
}

// Cloud rules

export function isTeamViewer(record: PageRecord, workspaces: readonly WorkspaceLike[]): boolean {
  const id = record.library?.workspaceId;
  if (!id) return false;
  const workspace = workspaces.find((w) => w.id === id);
  return !!workspace && (workspace.workspaceType === 'team' || workspace.workspaceType === 'creator') && workspace.role === 'viewer';
}

export const hasPendingChanges = (record: PageRecord) => record.actionState === 'can_upload' && !record.cloudMissing && record.source !== 'local';

export const isOffBaseline = (record: PageRecord) =>
  !record.cloudMissing && record.source !== 'local' && (record.actionState === 'can_upload' || record.actionState === 'conflict');

export interface CatalogueIndex {
  ready: boolean;
  workspaceIds: readonly string[];
  has(workspaceId: string, cloudSkillId: string): boolean;
}

export function isCloudMissing(record: PageRecord, catalogue: CatalogueIndex): boolean {
  const library = record.library;
  if (!library?.cloudSkillId || !library.workspaceId || !catalogue.ready) return false;
  return catalogue.workspaceIds.includes(library.workspaceId) && !catalogue.has(library.workspaceId, library.cloudSkillId);
}
