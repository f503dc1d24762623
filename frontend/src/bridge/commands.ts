// One typed wrapper per back-end command, named after it. Each wrapper builds
// the argument object key by key rather than passing the caller's object on,
// so a record handed in whole never leaks extra fields to the back end, and
// the keys the back end reads are spelled out exactly once, here. Keys whose
// value is undefined are dropped by JSON and read as absent by the back end.

import { fromJsonBytes, toJsonBytes, type ByteInput } from './bytes';
import { hasDesktopBridge, isDesktop } from './presence';
import { signedInUserId } from './signedInUser';
import { invoke as send, invokeWithBytes as sendBytes, type InvokeArgs } from './transport';
import type {
  AppUpdateDownloadResult,
  CloudClaimConfirmation,
  CloudClaimResult,
  CloudInstallResult,
  CloudReclaimWorkspace,
  CloudSkillListing,
  CloudWorkspaceType,
  CommandName,
  CopyToAgentsResult,
  DeploymentIntentOutcome,
  DeploymentMode,
  DeploymentTargetResult,
  DownloadedSkillFile,
  FeatureUsageTrigger,
  ImportSourceRef,
  IngestOverrides,
  IngestResult,
  InstallationKind,
  LibraryCloudObservation,
  LibrarySkillListItem,
  LinkReplacedAction,
  LinkReplacedResolution,
  LocalSkillVersionDetail,
  OcrResult,
  ProjectDeploymentResult,
  RehomeSummary,
  ResolveImportInput,
  ResolveImportOutput,
  ScanResult,
  ScanSource,
  ShortcutStatus,
  SignedAppUpdateInfo,
  SkillEditorInfo,
  SkillManifest,
  SkillScanState,
  SpaceForkResult,
  SpaceRelocateResult,
  SpaceUploadResolution,
  StagedImportSource,
} from './wire.generated';

// Only the names of the back end's command table get through.
const invoke = <T>(command: CommandName, args?: InvokeArgs) => send<T>(command, args);
const invokeWithBytes = <T>(command: CommandName, bytes: Uint8Array | ArrayBuffer) => sendBytes<T>(command, bytes);

const filesAsJson = (files: readonly DownloadedSkillFile[]) => files.map((file) => ({ path: file.path, content: toJsonBytes(file.content) }));

// ---------------------------------------------------------------------------
// Application shell

export const detectSkillEditors = () => invoke<SkillEditorInfo[]>('detect_skill_editors');

export const e2eDeviceKey = () => invoke<void>('e2e_device_key');

export const e2ePaths = () => invoke<void>('e2e_paths');

export const getRuntimeBundleInfo = () => invoke<InstallationKind>('get_runtime_bundle_info');

export const launchSkillEditor = (a: { editorId: string; path: string }) =>
  invoke<void>('launch_skill_editor', { editorId: a.editorId, path: a.path });

export const linkInputOpen = () => invoke<void>('link_input_open');

export const mainWindowReady = () => invoke<void>('main_window_ready');

export const openLocalPath = (a: { path: string }) => invoke<void>('open_local_path', { path: a.path });

export const readStagedSkillIcon = async (a: { reference: string }) =>
  fromJsonBytes(await invoke<unknown>('read_staged_skill_icon', { reference: a.reference }), 'read_staged_skill_icon');

export const saveExportedFile = (a: { path: string; bytes: ByteInput }) =>
  invoke<void>('save_exported_file', { path: a.path, bytes: toJsonBytes(a.bytes) });

// Answers the staged reference of the saved image.
export const saveStagedSkillCover = (a: { bytes: ByteInput }) => invoke<string>('save_staged_skill_cover', { bytes: toJsonBytes(a.bytes) });

export const saveStagedSkillIcon = (a: { bytes: ByteInput }) => invoke<string>('save_staged_skill_icon', { bytes: toJsonBytes(a.bytes) });

// ---------------------------------------------------------------------------
// Library

export const copySkillToAgents = (a: { sourcePath: string; agentInstanceIds: string[]; projectRoots?: string[] | null }) =>
  invoke<CopyToAgentsResult>('copy_skill_to_agents', {
    sourcePath: a.sourcePath,
    agentInstanceIds: a.agentInstanceIds,
    projectRoots: a.projectRoots,
  });

export const ingestSkillIntoLibrary = (a: {
  paths: string[];
  projectRoots?: Record<string, string> | null;
  overrides?: IngestOverrides | null;
  workspaceId: string;
}) =>
  invoke<IngestResult>('ingest_skill_into_library', {
    paths: a.paths,
    projectRoots: a.projectRoots,
    overrides: a.overrides,
    workspaceId: a.workspaceId,
  });

export const listLibrarySkills = (a: { refreshStatus: boolean; ownerUserId?: string | null; visibleWorkspaceIds?: string[] | null }) =>
  invoke<LibrarySkillListItem[]>('list_library_skills', {
    refreshStatus: a.refreshStatus,
    ownerUserId: a.ownerUserId,
    visibleWorkspaceIds: a.visibleWorkspaceIds,
  });

export const setLibrarySkillDisplayMetadata = (a: {
  librarySkillId: string;
  displayName?: string | null;
  displayDescription?: string | null;
  displayVersion?: string | null;
  tags?: string[] | null;
}) =>
  invoke<void>('set_library_skill_display_metadata', {
    librarySkillId: a.librarySkillId,
    displayName: a.displayName,
    displayDescription: a.displayDescription,
    displayVersion: a.displayVersion,
    tags: a.tags,
  });

// ---------------------------------------------------------------------------
// Deployments

// Without an owner from the caller the deployment is recorded for whoever is
// signed in (or nobody).
export const addLibrarySkillDeployment = (a: {
  librarySkillId: string;
  targetInstanceIds: string[];
  targetProjectRoots: string[];
  replaceConflicts?: boolean;
  ownerUserId?: string | null;
}) =>
  invoke<DeploymentTargetResult[]>('add_library_skill_deployment', {
    librarySkillId: a.librarySkillId,
    targetInstanceIds: a.targetInstanceIds,
    targetProjectRoots: a.targetProjectRoots,
    replaceConflicts: a.replaceConflicts,
    ownerUserId: a.ownerUserId ?? signedInUserId(),
  });

export const pullProjectDeployment = (a: { librarySkillId: string; projectRoot: string }) =>
  invoke<ProjectDeploymentResult>('pull_project_deployment', {
    librarySkillId: a.librarySkillId,
    projectRoot: a.projectRoot,
  });

export const pushProjectDeployment = (a: { librarySkillId: string; projectRoot: string }) =>
  invoke<ProjectDeploymentResult>('push_project_deployment', {
    librarySkillId: a.librarySkillId,
    projectRoot: a.projectRoot,
  });

export const reconcileDeploymentIntents = (a: { ownerUserId: string }) =>
  invoke<DeploymentIntentOutcome>('reconcile_deployment_intents', { ownerUserId: a.ownerUserId });

export const rehomeLibrarySkillDeployments = (a: { sourceLibrarySkillId: string; targetLibrarySkillId: string; ownerUserId?: string | null }) =>
  invoke<RehomeSummary>('rehome_library_skill_deployments', {
    sourceLibrarySkillId: a.sourceLibrarySkillId,
    targetLibrarySkillId: a.targetLibrarySkillId,
    ownerUserId: a.ownerUserId ?? signedInUserId(),
  });

export const removeDeployment = (a: { librarySkillId: string; deploymentId: string }) =>
  invoke<void>('remove_deployment', { librarySkillId: a.librarySkillId, deploymentId: a.deploymentId });

export const removeFromLibrary = (a: { librarySkillId: string }) => invoke<void>('remove_from_library', { librarySkillId: a.librarySkillId });

export const repairLibrarySkillDeployment = (a: { librarySkillId: string; deploymentId: string; confirmReplace: boolean }) =>
  invoke<DeploymentTargetResult>('repair_library_skill_deployment', {
    librarySkillId: a.librarySkillId,
    deploymentId: a.deploymentId,
    confirmReplace: a.confirmReplace,
  });

export const resolveLibraryLinkReplaced = (a: { librarySkillId: string; deploymentId: string; action: LinkReplacedAction }) =>
  invoke<LinkReplacedResolution>('resolve_library_link_replaced', {
    librarySkillId: a.librarySkillId,
    deploymentId: a.deploymentId,
    action: a.action,
  });

// A diverged project deployment is settled with the same three choices as a
// replaced link.
export const resolveProjectDivergence = (a: { librarySkillId: string; projectRoot: string; action: LinkReplacedAction }) =>
  invoke<ProjectDeploymentResult>('resolve_project_divergence', {
    librarySkillId: a.librarySkillId,
    projectRoot: a.projectRoot,
    action: a.action,
  });

export const switchDeploymentMode = (a: { librarySkillId: string; deploymentId: string; mode: DeploymentMode }) =>
  invoke<void>('switch_deployment_mode', {
    librarySkillId: a.librarySkillId,
    deploymentId: a.deploymentId,
    mode: a.mode,
  });

// ---------------------------------------------------------------------------
// Agent detection and scanning
//
// In a plain browser these answer locally, so the device page still renders
// (empty) during front-end development instead of failing.

export function canonicalizeScanSourcePath(a: { path: string }): Promise<string> {
  if (!hasDesktopBridge()) {
    const trimmed = a.path.trim().replace(/[/\\]+$/, '');
    return Promise.resolve(trimmed === '' ? a.path : trimmed);
  }
  return invoke<string>('canonicalize_scan_source_path', { path: a.path });
}

// Answers the number of folders now watched.
export function configureScanWatcher(a: { sources: ScanSource[] }): Promise<number> {
  if (!hasDesktopBridge()) return Promise.resolve(0);
  return invoke<number>('configure_scan_watcher', { sources: a.sources });
}

export function getSkillScanState(): Promise<SkillScanState> {
  if (!hasDesktopBridge()) return Promise.resolve({ firstSeen: {}, lastScanPaths: [] });
  return invoke<SkillScanState>('get_skill_scan_state');
}

export function saveSkillScanState(a: SkillScanState): Promise<void> {
  if (!hasDesktopBridge()) return Promise.resolve();
  return invoke<void>('save_skill_scan_state', { firstSeen: a.firstSeen, lastScanPaths: a.lastScanPaths });
}

export function scanAgents(a?: { sources?: ScanSource[] | null }): Promise<ScanResult> {
  if (!hasDesktopBridge()) return Promise.resolve({ agents: [], skills: [], issues: [] });
  return invoke<ScanResult>('scan_agents', { sources: a?.sources });
}

// Answers the paths that were removed.
export const uninstallSkills = (a: { paths: string[]; customRoots?: string[] }) =>
  invoke<string[]>('uninstall_skills', { paths: a.paths, customRoots: a.customRoots ?? [] });

// ---------------------------------------------------------------------------
// Cloud spaces

// Both answer whether a library skill was changed.
export const applyCloudSkillCoverToLibrary = (a: {
  ownerUserId: string;
  cloudSkillId: string;
  coverBlobRef?: string | null;
  displayStyle?: string | null;
}) =>
  invoke<boolean>('apply_cloud_skill_cover_to_library', {
    ownerUserId: a.ownerUserId,
    cloudSkillId: a.cloudSkillId,
    coverBlobRef: a.coverBlobRef,
    displayStyle: a.displayStyle,
  });

export const applyCloudSkillIconToLibrary = (a: { ownerUserId: string; cloudSkillId: string; icon?: string | null }) =>
  invoke<boolean>('apply_cloud_skill_icon_to_library', {
    ownerUserId: a.ownerUserId,
    cloudSkillId: a.cloudSkillId,
    icon: a.icon,
  });

export const clearLibrarySkillAttribution = (a: { ownerUserId: string; librarySkillId: string }) =>
  invoke<void>('clear_library_skill_attribution', { ownerUserId: a.ownerUserId, librarySkillId: a.librarySkillId });

export const completeLibrarySkillClaim = (a: {
  ownerUserId: string;
  librarySkillId: string;
  cloudSkillId: string;
  cloudVersionId: string;
  manifestContentHash: string;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  visibleWorkspaceIds?: string[] | null;
}) =>
  invoke<void>('complete_library_skill_claim', {
    ownerUserId: a.ownerUserId,
    librarySkillId: a.librarySkillId,
    cloudSkillId: a.cloudSkillId,
    cloudVersionId: a.cloudVersionId,
    manifestContentHash: a.manifestContentHash,
    workspaceId: a.workspaceId,
    workspaceType: a.workspaceType,
    visibleWorkspaceIds: a.visibleWorkspaceIds,
  });

export const confirmLibraryCloudClaims = (a: { ownerUserId: string; decisions: CloudClaimConfirmation[] }) =>
  invoke<CloudClaimResult>('confirm_library_cloud_claims', { ownerUserId: a.ownerUserId, decisions: a.decisions });

export const detachSpaceSkillLocally = (a: { ownerUserId: string; librarySkillId: string }) =>
  invoke<void>('detach_space_skill_locally', { ownerUserId: a.ownerUserId, librarySkillId: a.librarySkillId });

export const forkLibrarySkillToSpace = (a: { librarySkillId: string; workspaceId: string }) =>
  invoke<SpaceForkResult>('fork_library_skill_to_space', { librarySkillId: a.librarySkillId, workspaceId: a.workspaceId });

export const inspectSkillManifest = (a: { path: string }) => invoke<SkillManifest>('inspect_skill_manifest', { path: a.path });

export const installCloudSkillToLibrary = (a: {
  ownerUserId: string;
  directoryName: string;
  manifest: SkillManifest;
  files: DownloadedSkillFile[];
  cloudSkillId: string;
  cloudVersionId: string;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  targetInstanceIds: string[];
  targetProjectRoots: string[];
  confirmOverwrite: boolean;
  listing?: CloudSkillListing | null;
}) =>
  invoke<CloudInstallResult>('install_cloud_skill_to_library', {
    ownerUserId: a.ownerUserId,
    directoryName: a.directoryName,
    manifest: a.manifest,
    files: filesAsJson(a.files),
    cloudSkillId: a.cloudSkillId,
    cloudVersionId: a.cloudVersionId,
    workspaceId: a.workspaceId,
    workspaceType: a.workspaceType,
    targetInstanceIds: a.targetInstanceIds,
    targetProjectRoots: a.targetProjectRoots,
    confirmOverwrite: a.confirmOverwrite,
    listing: a.listing,
  });

export const markLibrarySkillListingSynced = (a: { librarySkillId: string; ownerUserId: string }) =>
  invoke<void>('mark_library_skill_listing_synced', { librarySkillId: a.librarySkillId, ownerUserId: a.ownerUserId });

// Answers a one-line report ("moved=… relinked=… kept_flat=… degraded=…").
export const migrateLibraryEntitiesToSpaces = (a: { ownerUserId: string }) =>
  invoke<string>('migrate_library_entities_to_spaces', { ownerUserId: a.ownerUserId });

export const observeLibraryCloudVersions = (a: { observations: LibraryCloudObservation[] }) =>
  invoke<void>('observe_library_cloud_versions', { observations: a.observations });

export const prepareSkillUpload = (a: { paths: string[] }) => invoke<LocalSkillVersionDetail[]>('prepare_skill_upload', { paths: a.paths });

// Null when nothing is cached under the reference.
export const readCloudMediaCache = async (a: { reference: string }) => {
  const answer = await invoke<unknown>('read_cloud_media_cache', { reference: a.reference });
  return answer === null ? null : fromJsonBytes(answer, 'read_cloud_media_cache');
};

export const readSkillFile = async (a: { rootPath: string; relativePath: string }) =>
  fromJsonBytes(await invoke<unknown>('read_skill_file', { rootPath: a.rootPath, relativePath: a.relativePath }), 'read_skill_file');

export const reconcileLibraryCloudClaims = (a: { ownerUserId: string; workspaces: CloudReclaimWorkspace[] }) =>
  invoke<CloudClaimResult>('reconcile_library_cloud_claims', { ownerUserId: a.ownerUserId, workspaces: a.workspaces });

export const refreshLibraryIdentityIndex = (a: { ownerUserId: string }) =>
  invoke<void>('refresh_library_identity_index', { ownerUserId: a.ownerUserId });

export const relocateLibrarySkillToSpace = (a: { librarySkillId: string; workspaceId: string }) =>
  invoke<SpaceRelocateResult>('relocate_library_skill_to_space', {
    librarySkillId: a.librarySkillId,
    workspaceId: a.workspaceId,
  });

// The request a planned landing is later committed with: the same arguments
// again, plus `commitLanding: true`.
export interface SpaceUploadTargetRequest {
  librarySkillId: string;
  workspaceId: string;
  ownerUserId?: string | null;
  visibleWorkspaceIds?: string[] | null;
  overwriteExisting?: boolean;
  commitLanding?: boolean;
}

export const resolveSpaceUploadTarget = (a: SpaceUploadTargetRequest) =>
  invoke<SpaceUploadResolution>('resolve_space_upload_target', {
    librarySkillId: a.librarySkillId,
    workspaceId: a.workspaceId,
    ownerUserId: a.ownerUserId,
    visibleWorkspaceIds: a.visibleWorkspaceIds,
    overwriteExisting: a.overwriteExisting,
    commitLanding: a.commitLanding,
  });

export const setLibrarySkillCoverRecord = (a: { librarySkillId: string; coverBlobRef?: string | null }) =>
  invoke<void>('set_library_skill_cover_record', { librarySkillId: a.librarySkillId, coverBlobRef: a.coverBlobRef });

export const setLibrarySkillDisplayStyleRecord = (a: { librarySkillId: string; displayStyle: string }) =>
  invoke<void>('set_library_skill_display_style_record', {
    librarySkillId: a.librarySkillId,
    displayStyle: a.displayStyle,
  });

export const setLibrarySkillIconRecord = (a: { librarySkillId: string; icon: string }) =>
  invoke<void>('set_library_skill_icon_record', { librarySkillId: a.librarySkillId, icon: a.icon });

export const updateManagedCloudSkill = (a: {
  ownerUserId: string;
  librarySkillId: string;
  manifest: SkillManifest;
  files: DownloadedSkillFile[];
  cloudVersionId: string;
  force?: boolean;
}) =>
  invoke<void>('update_managed_cloud_skill', {
    ownerUserId: a.ownerUserId,
    librarySkillId: a.librarySkillId,
    manifest: a.manifest,
    files: filesAsJson(a.files),
    cloudVersionId: a.cloudVersionId,
    force: a.force,
  });

export const writeCloudMediaCache = (a: { reference: string; bytes: ByteInput }) =>
  invoke<void>('write_cloud_media_cache', { reference: a.reference, bytes: toJsonBytes(a.bytes) });

// The refresh token is kept only by the desktop app; a browser session keeps
// nothing and finds nothing.

export function storeRefreshToken(a: { token: string }): Promise<void> {
  if (!isDesktop()) return Promise.resolve();
  return invoke<void>('store_refresh_token', { token: a.token });
}

export function loadRefreshToken(): Promise<string | null> {
  if (!isDesktop()) return Promise.resolve(null);
  return invoke<string | null>('load_refresh_token');
}

export function deleteRefreshToken(): Promise<void> {
  if (!isDesktop()) return Promise.resolve();
  return invoke<void>('delete_refresh_token');
}

// ---------------------------------------------------------------------------
// Skill import and capture

export const captureShortcutStatus = () => invoke<ShortcutStatus>('capture_shortcut_status');

// Nothing to discard without a staging id, so nothing is sent.
export function discardImportStaging(a?: { stagingId?: string | null }): Promise<void> {
  if (!a?.stagingId) return Promise.resolve();
  return invoke<void>('discard_import_staging', { stagingId: a.stagingId });
}

export const fetchImportSource = (a: { source: ImportSourceRef }) => invoke<StagedImportSource>('fetch_import_source', { source: a.source });

export const linkShortcutStatus = () => invoke<ShortcutStatus>('link_shortcut_status');

// The image goes as the raw request body, not as JSON.
export const ocrExtractText = (image: Uint8Array | ArrayBuffer) => invokeWithBytes<OcrResult>('ocr_extract_text', image);

export const quickImportClose = (a?: { onlyIfUnfocused?: boolean }) => invoke<void>('quick_import_close', { onlyIfUnfocused: a?.onlyIfUnfocused });

export const quickImportDeliveryAck = (a: { seq: number }) => invoke<void>('quick_import_delivery_ack', { seq: a.seq });

export const quickImportReady = () => invoke<void>('quick_import_ready');

export const quickImportRelayout = (a: { height: number; seq?: number | null }) =>
  invoke<void>('quick_import_relayout', { height: a.height, seq: a.seq });

export const quickLinkExpand = (a: { pinned: boolean }) => invoke<void>('quick_link_expand', { pinned: a.pinned });

export const resolveImportSources = (a: { input: ResolveImportInput }) =>
  invoke<ResolveImportOutput>('resolve_import_sources', { input: { text: a.input.text } });

// A null shortcut turns the shortcut off.
export const setCaptureShortcut = (a: { shortcut: string | null }) => invoke<void>('set_capture_shortcut', { shortcut: a.shortcut });

export const setLinkShortcut = (a: { shortcut: string | null }) => invoke<void>('set_link_shortcut', { shortcut: a.shortcut });

export const takeFeatureUsageTrigger = (a: { feature: string }) =>
  invoke<FeatureUsageTrigger | null>('take_feature_usage_trigger', { feature: a.feature });

// ---------------------------------------------------------------------------
// Application services

export const checkSignedAppUpdate = (a: { endpoint: string }) =>
  invoke<SignedAppUpdateInfo | null>('check_signed_app_update', { endpoint: a.endpoint });

export const clearAppUpdateCache = () => invoke<void>('clear_app_update_cache');

export const downloadSignedAppUpdate = (a: { endpoint: string; expectedVersion: string }) =>
  invoke<AppUpdateDownloadResult>('download_signed_app_update', {
    endpoint: a.endpoint,
    expectedVersion: a.expectedVersion,
  });

export const e2eMacosWindowAppearance = () => invoke<void>('e2e_macos_window_appearance');

// Answers the path the bundle was written to.
export const exportDiagnostics = (a: { savePath: string }) => invoke<string>('export_diagnostics', { savePath: a.savePath });

// The release document exactly as published; checking its fields is the
// caller's business.
export const fetchAppRelease = (a: { endpoint: string }) => invoke<unknown>('fetch_app_release', { endpoint: a.endpoint });

export const installSignedAppUpdate = (a: { endpoint: string; expectedVersion: string }) =>
  invoke<void>('install_signed_app_update', { endpoint: a.endpoint, expectedVersion: a.expectedVersion });

export const notifyCriticalFailure = (a: { title: string; message: string }) =>
  invoke<void>('notify_critical_failure', { title: a.title, message: a.message });

export const openDiagnosticsConsole = () => invoke<void>('open_diagnostics_console');

export const recordClientEvent = (a: { event: unknown }) => invoke<void>('record_client_event', { event: a.event });

export const recordHttpEvent = (a: { event: unknown }) => invoke<void>('record_http_event', { event: a.event });

// The app restarts instead of answering, so this promise never settles.
export const restartApp = () => invoke<never>('restart_app');
