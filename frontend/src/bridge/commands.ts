// One typed wrapper per back-end command, named after it. Each wrapper builds
// the argument object key by key rather than passing the caller's object on,
// so a record handed in whole never leaks extra fields to the back end, and
// the keys the back end reads are spelled out exactly once, here. Keys whose
// value is undefined are dropped by JSON and read as absent by the back end.

import { fromJsonBytes, toJsonBytes } from './bytes';
import { hasDesktopBridge, isDesktop } from './presence';
import { signedInUserId } from './signedInUser';
import { invoke as send, invokeWithBytes as sendBytes, type InvokeArgs } from './transport';
import type {
  AddLibrarySkillDeploymentRequest,
  ApplyCloudSkillCoverToLibraryRequest,
  ApplyCloudSkillIconToLibraryRequest,
  CanonicalizeScanSourcePathRequest,
  ClearLibrarySkillAttributionRequest,
  CommandAnswers,
  CommandArguments,
  CommandName,
  CompleteLibrarySkillClaimRequest,
  ConfigureScanWatcherRequest,
  ConfirmLibraryCloudClaimsRequest,
  CopySkillToAgentsRequest,
  DetachSpaceSkillLocallyRequest,
  DownloadedSkillFile,
  ExportDiagnosticsRequest,
  FetchImportSourceRequest,
  ForkLibrarySkillToSpaceRequest,
  IngestSkillIntoLibraryRequest,
  InspectSkillManifestRequest,
  InstallCloudSkillToLibraryRequest,
  LaunchSkillEditorRequest,
  LinkReplacedAction,
  ListLibrarySkillsRequest,
  MarkLibrarySkillListingSyncedRequest,
  MigrateLibraryEntitiesToSpacesRequest,
  NotifyCriticalFailureRequest,
  ObserveLibraryCloudVersionsRequest,
  OpenLocalPathRequest,
  PrepareSkillUploadRequest,
  PullProjectDeploymentRequest,
  PushProjectDeploymentRequest,
  QuickImportCloseRequest,
  QuickImportDeliveryAckRequest,
  QuickImportRelayoutRequest,
  QuickLinkExpandRequest,
  ReadCloudMediaCacheRequest,
  ReadSkillFileRequest,
  ReadStagedSkillIconRequest,
  ReconcileDeploymentIntentsRequest,
  ReconcileLibraryCloudClaimsRequest,
  RecordEventRequest,
  RefreshLibraryIdentityIndexRequest,
  RehomeLibrarySkillDeploymentsRequest,
  RelocateLibrarySkillToSpaceRequest,
  RemoveDeploymentRequest,
  RemoveFromLibraryRequest,
  RepairLibrarySkillDeploymentRequest,
  ResolveImportSourcesRequest,
  ResolveLibraryLinkReplacedRequest,
  ResolveSpaceUploadTargetRequest,
  SaveExportedFileRequest,
  ScanAgentsRequest,
  ScanResult,
  SetLibrarySkillCoverRecordRequest,
  SetLibrarySkillDisplayMetadataRequest,
  SetLibrarySkillDisplayStyleRecordRequest,
  SetLibrarySkillIconRecordRequest,
  SignedAppUpdateRequest,
  SkillScanState,
  StageImageRequest,
  StoreRefreshTokenRequest,
  SwitchDeploymentModeRequest,
  TakeFeatureUsageTriggerRequest,
  UpdateEndpointRequest,
  UpdateManagedCloudSkillRequest,
  WriteCloudMediaCacheRequest,
} from './wire.generated';

// Only the names of the back end's command table get through, each with the arguments its
// handler reads and answering what it writes: both types are generated from the back end's
// request records and handlers, so a wrapper that drifts from its command fails to compile.
type BodyCommand = { [C in CommandName]: CommandArguments[C] extends Uint8Array | ArrayBuffer ? C : never }[CommandName];
type JsonCommand = Exclude<CommandName, BodyCommand>;
type ArgumentList<C extends JsonCommand> = CommandArguments[C] extends undefined ? [] : [args: CommandArguments[C]];

const invoke = <C extends JsonCommand>(command: C, ...args: ArgumentList<C>) => send<CommandAnswers[C]>(command, args[0] as InvokeArgs | undefined);
const invokeWithBytes = <C extends BodyCommand>(command: C, bytes: CommandArguments[C]) => sendBytes<CommandAnswers[C]>(command, bytes);

const filesAsJson = (files: readonly DownloadedSkillFile[]) => files.map((file) => ({ path: file.path, content: toJsonBytes(file.content) }));

// ---------------------------------------------------------------------------
// Application shell

export const detectSkillEditors = () => invoke('detect_skill_editors');

export const e2eDeviceKey = () => invoke('e2e_device_key');

export const e2ePaths = () => invoke('e2e_paths');

export const getRuntimeBundleInfo = () => invoke('get_runtime_bundle_info');

export const launchSkillEditor = (a: LaunchSkillEditorRequest) => invoke('launch_skill_editor', { editorId: a.editorId, path: a.path });

export const linkInputOpen = () => invoke('link_input_open');

export const mainWindowReady = () => invoke('main_window_ready');

export const openLocalPath = (a: OpenLocalPathRequest) => invoke('open_local_path', { path: a.path });

export const readStagedSkillIcon = async (a: ReadStagedSkillIconRequest) =>
  fromJsonBytes(await invoke('read_staged_skill_icon', { reference: a.reference }), 'read_staged_skill_icon');

export const saveExportedFile = (a: SaveExportedFileRequest) => invoke('save_exported_file', { path: a.path, bytes: toJsonBytes(a.bytes) });

// Answers the staged reference of the saved image.
export const saveStagedSkillCover = (a: StageImageRequest) => invoke('save_staged_skill_cover', { bytes: toJsonBytes(a.bytes) });

export const saveStagedSkillIcon = (a: StageImageRequest) => invoke('save_staged_skill_icon', { bytes: toJsonBytes(a.bytes) });

// ---------------------------------------------------------------------------
// Library

export const copySkillToAgents = (a: CopySkillToAgentsRequest) =>
  invoke('copy_skill_to_agents', {
    sourcePath: a.sourcePath,
    agentInstanceIds: a.agentInstanceIds,
    projectRoots: a.projectRoots,
  });

export const ingestSkillIntoLibrary = (a: IngestSkillIntoLibraryRequest) =>
  invoke('ingest_skill_into_library', {
    paths: a.paths,
    projectRoots: a.projectRoots,
    overrides: a.overrides,
    workspaceId: a.workspaceId,
  });

export const listLibrarySkills = (a: ListLibrarySkillsRequest) =>
  invoke('list_library_skills', {
    refreshStatus: a.refreshStatus,
    ownerUserId: a.ownerUserId,
    visibleWorkspaceIds: a.visibleWorkspaceIds,
  });

export const setLibrarySkillDisplayMetadata = (a: SetLibrarySkillDisplayMetadataRequest) =>
  invoke('set_library_skill_display_metadata', {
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
export const addLibrarySkillDeployment = (a: AddLibrarySkillDeploymentRequest) =>
  invoke('add_library_skill_deployment', {
    librarySkillId: a.librarySkillId,
    targetInstanceIds: a.targetInstanceIds,
    targetProjectRoots: a.targetProjectRoots,
    replaceConflicts: a.replaceConflicts,
    ownerUserId: a.ownerUserId ?? signedInUserId(),
  });

export const pullProjectDeployment = (a: PullProjectDeploymentRequest) =>
  invoke('pull_project_deployment', {
    librarySkillId: a.librarySkillId,
    projectRoot: a.projectRoot,
  });

export const pushProjectDeployment = (a: PushProjectDeploymentRequest) =>
  invoke('push_project_deployment', {
    librarySkillId: a.librarySkillId,
    projectRoot: a.projectRoot,
  });

export const reconcileDeploymentIntents = (a: ReconcileDeploymentIntentsRequest) =>
  invoke('reconcile_deployment_intents', { ownerUserId: a.ownerUserId });

export const rehomeLibrarySkillDeployments = (a: RehomeLibrarySkillDeploymentsRequest) =>
  invoke('rehome_library_skill_deployments', {
    sourceLibrarySkillId: a.sourceLibrarySkillId,
    targetLibrarySkillId: a.targetLibrarySkillId,
    ownerUserId: a.ownerUserId ?? signedInUserId(),
  });

export const removeDeployment = (a: RemoveDeploymentRequest) =>
  invoke('remove_deployment', { librarySkillId: a.librarySkillId, deploymentId: a.deploymentId });

export const removeFromLibrary = (a: RemoveFromLibraryRequest) => invoke('remove_from_library', { librarySkillId: a.librarySkillId });

export const repairLibrarySkillDeployment = (a: RepairLibrarySkillDeploymentRequest) =>
  invoke('repair_library_skill_deployment', {
    librarySkillId: a.librarySkillId,
    deploymentId: a.deploymentId,
    confirmReplace: a.confirmReplace,
  });

export const resolveLibraryLinkReplaced = (a: ResolveLibraryLinkReplacedRequest) =>
  invoke('resolve_library_link_replaced', {
    librarySkillId: a.librarySkillId,
    deploymentId: a.deploymentId,
    action: a.action,
  });

// A diverged project deployment is settled with the same three choices as a
// replaced link.
export const resolveProjectDivergence = (a: { librarySkillId: string; projectRoot: string; action: LinkReplacedAction }) =>
  invoke('resolve_project_divergence', {
    librarySkillId: a.librarySkillId,
    projectRoot: a.projectRoot,
    action: a.action,
  });

export const switchDeploymentMode = (a: SwitchDeploymentModeRequest) =>
  invoke('switch_deployment_mode', {
    librarySkillId: a.librarySkillId,
    deploymentId: a.deploymentId,
    mode: a.mode,
  });

// ---------------------------------------------------------------------------
// Agent detection and scanning
//
// In a plain browser these answer locally, so the device page still renders
// (empty) during front-end development instead of failing.

export function canonicalizeScanSourcePath(a: CanonicalizeScanSourcePathRequest): Promise<string> {
  if (!hasDesktopBridge()) {
    const trimmed = a.path.trim().replace(/[/\\]+$/, '');
    return Promise.resolve(trimmed === '' ? a.path : trimmed);
  }
  return invoke('canonicalize_scan_source_path', { path: a.path });
}

// Answers the number of folders now watched.
export function configureScanWatcher(a: ConfigureScanWatcherRequest): Promise<number> {
  if (!hasDesktopBridge()) return Promise.resolve(0);
  return invoke('configure_scan_watcher', { sources: a.sources });
}

export function getSkillScanState(): Promise<SkillScanState> {
  if (!hasDesktopBridge()) return Promise.resolve({ firstSeen: {}, lastScanPaths: [] });
  return invoke('get_skill_scan_state');
}

export function saveSkillScanState(a: SkillScanState): Promise<void> {
  if (!hasDesktopBridge()) return Promise.resolve();
  return invoke('save_skill_scan_state', { firstSeen: a.firstSeen, lastScanPaths: a.lastScanPaths });
}

export function scanAgents(a?: ScanAgentsRequest): Promise<ScanResult> {
  if (!hasDesktopBridge()) return Promise.resolve({ agents: [], skills: [], issues: [] });
  return invoke('scan_agents', { sources: a?.sources });
}

// Answers the paths that were removed.
export const uninstallSkills = (a: { paths: string[]; customRoots?: string[] }) =>
  invoke('uninstall_skills', { paths: a.paths, customRoots: a.customRoots ?? [] });

// ---------------------------------------------------------------------------
// Cloud spaces

// Both answer whether a library skill was changed.
export const applyCloudSkillCoverToLibrary = (a: ApplyCloudSkillCoverToLibraryRequest) =>
  invoke('apply_cloud_skill_cover_to_library', {
    ownerUserId: a.ownerUserId,
    cloudSkillId: a.cloudSkillId,
    coverBlobRef: a.coverBlobRef,
    displayStyle: a.displayStyle,
  });

export const applyCloudSkillIconToLibrary = (a: ApplyCloudSkillIconToLibraryRequest) =>
  invoke('apply_cloud_skill_icon_to_library', {
    ownerUserId: a.ownerUserId,
    cloudSkillId: a.cloudSkillId,
    icon: a.icon,
  });

export const clearLibrarySkillAttribution = (a: ClearLibrarySkillAttributionRequest) =>
  invoke('clear_library_skill_attribution', { ownerUserId: a.ownerUserId, librarySkillId: a.librarySkillId });

export const completeLibrarySkillClaim = (a: CompleteLibrarySkillClaimRequest) =>
  invoke('complete_library_skill_claim', {
    ownerUserId: a.ownerUserId,
    librarySkillId: a.librarySkillId,
    cloudSkillId: a.cloudSkillId,
    cloudVersionId: a.cloudVersionId,
    manifestContentHash: a.manifestContentHash,
    workspaceId: a.workspaceId,
    workspaceType: a.workspaceType,
    visibleWorkspaceIds: a.visibleWorkspaceIds,
  });

export const confirmLibraryCloudClaims = (a: ConfirmLibraryCloudClaimsRequest) =>
  invoke('confirm_library_cloud_claims', { ownerUserId: a.ownerUserId, decisions: a.decisions });

export const detachSpaceSkillLocally = (a: DetachSpaceSkillLocallyRequest) =>
  invoke('detach_space_skill_locally', { ownerUserId: a.ownerUserId, librarySkillId: a.librarySkillId });

export const forkLibrarySkillToSpace = (a: ForkLibrarySkillToSpaceRequest) =>
  invoke('fork_library_skill_to_space', { librarySkillId: a.librarySkillId, workspaceId: a.workspaceId });

export const inspectSkillManifest = (a: InspectSkillManifestRequest) => invoke('inspect_skill_manifest', { path: a.path });

export const installCloudSkillToLibrary = (a: InstallCloudSkillToLibraryRequest) =>
  invoke('install_cloud_skill_to_library', {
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

export const markLibrarySkillListingSynced = (a: MarkLibrarySkillListingSyncedRequest) =>
  invoke('mark_library_skill_listing_synced', { librarySkillId: a.librarySkillId, ownerUserId: a.ownerUserId });

// Answers a one-line report ("moved=… relinked=… kept_flat=… degraded=…").
export const migrateLibraryEntitiesToSpaces = (a: MigrateLibraryEntitiesToSpacesRequest) =>
  invoke('migrate_library_entities_to_spaces', { ownerUserId: a.ownerUserId });

export const observeLibraryCloudVersions = (a: ObserveLibraryCloudVersionsRequest) =>
  invoke('observe_library_cloud_versions', { observations: a.observations });

export const prepareSkillUpload = (a: PrepareSkillUploadRequest) => invoke('prepare_skill_upload', { paths: a.paths });

// Null when nothing is cached under the reference.
export const readCloudMediaCache = async (a: ReadCloudMediaCacheRequest) => {
  const answer = await invoke('read_cloud_media_cache', { reference: a.reference });
  return answer === null ? null : fromJsonBytes(answer, 'read_cloud_media_cache');
};

export const readSkillFile = async (a: ReadSkillFileRequest) =>
  fromJsonBytes(await invoke('read_skill_file', { rootPath: a.rootPath, relativePath: a.relativePath }), 'read_skill_file');

export const reconcileLibraryCloudClaims = (a: ReconcileLibraryCloudClaimsRequest) =>
  invoke('reconcile_library_cloud_claims', { ownerUserId: a.ownerUserId, workspaces: a.workspaces });

export const refreshLibraryIdentityIndex = (a: RefreshLibraryIdentityIndexRequest) =>
  invoke('refresh_library_identity_index', { ownerUserId: a.ownerUserId });

export const relocateLibrarySkillToSpace = (a: RelocateLibrarySkillToSpaceRequest) =>
  invoke('relocate_library_skill_to_space', {
    librarySkillId: a.librarySkillId,
    workspaceId: a.workspaceId,
  });

// The request a planned landing is later committed with: the same arguments
// again, plus `commitLanding: true`.
export type SpaceUploadTargetRequest = ResolveSpaceUploadTargetRequest;

export const resolveSpaceUploadTarget = (a: SpaceUploadTargetRequest) =>
  invoke('resolve_space_upload_target', {
    librarySkillId: a.librarySkillId,
    workspaceId: a.workspaceId,
    ownerUserId: a.ownerUserId,
    visibleWorkspaceIds: a.visibleWorkspaceIds,
    overwriteExisting: a.overwriteExisting,
    commitLanding: a.commitLanding,
  });

export const setLibrarySkillCoverRecord = (a: SetLibrarySkillCoverRecordRequest) =>
  invoke('set_library_skill_cover_record', { librarySkillId: a.librarySkillId, coverBlobRef: a.coverBlobRef });

export const setLibrarySkillDisplayStyleRecord = (a: SetLibrarySkillDisplayStyleRecordRequest) =>
  invoke('set_library_skill_display_style_record', {
    librarySkillId: a.librarySkillId,
    displayStyle: a.displayStyle,
  });

export const setLibrarySkillIconRecord = (a: SetLibrarySkillIconRecordRequest) =>
  invoke('set_library_skill_icon_record', { librarySkillId: a.librarySkillId, icon: a.icon });

export const updateManagedCloudSkill = (a: UpdateManagedCloudSkillRequest) =>
  invoke('update_managed_cloud_skill', {
    ownerUserId: a.ownerUserId,
    librarySkillId: a.librarySkillId,
    manifest: a.manifest,
    files: filesAsJson(a.files),
    cloudVersionId: a.cloudVersionId,
    force: a.force,
  });

export const writeCloudMediaCache = (a: WriteCloudMediaCacheRequest) =>
  invoke('write_cloud_media_cache', { reference: a.reference, bytes: toJsonBytes(a.bytes) });

// The refresh token is kept only by the desktop app; a browser session keeps
// nothing and finds nothing.

export function storeRefreshToken(a: StoreRefreshTokenRequest): Promise<void> {
  if (!isDesktop()) return Promise.resolve();
  return invoke('store_refresh_token', { token: a.token });
}

export function loadRefreshToken(): Promise<string | null> {
  if (!isDesktop()) return Promise.resolve(null);
  return invoke('load_refresh_token');
}

export function deleteRefreshToken(): Promise<void> {
  if (!isDesktop()) return Promise.resolve();
  return invoke('delete_refresh_token');
}

// ---------------------------------------------------------------------------
// Skill import and capture

export const captureShortcutStatus = () => invoke('capture_shortcut_status');

// Nothing to discard without a staging id, so nothing is sent.
export function discardImportStaging(a?: { stagingId?: string | null }): Promise<void> {
  if (!a?.stagingId) return Promise.resolve();
  return invoke('discard_import_staging', { stagingId: a.stagingId });
}

export const fetchImportSource = (a: FetchImportSourceRequest) => invoke('fetch_import_source', { source: a.source });

export const linkShortcutStatus = () => invoke('link_shortcut_status');

// The image goes as the raw request body, not as JSON.
export const ocrExtractText = (image: Uint8Array | ArrayBuffer) => invokeWithBytes('ocr_extract_text', image);

export const quickImportClose = (a?: QuickImportCloseRequest) => invoke('quick_import_close', { onlyIfUnfocused: a?.onlyIfUnfocused });

export const quickImportDeliveryAck = (a: QuickImportDeliveryAckRequest) => invoke('quick_import_delivery_ack', { seq: a.seq });

export const quickImportReady = () => invoke('quick_import_ready');

export const quickImportRelayout = (a: QuickImportRelayoutRequest) => invoke('quick_import_relayout', { height: a.height, seq: a.seq });

export const quickLinkExpand = (a: QuickLinkExpandRequest) => invoke('quick_link_expand', { pinned: a.pinned });

export const resolveImportSources = (a: ResolveImportSourcesRequest) => invoke('resolve_import_sources', { input: { text: a.input.text } });

// A null shortcut turns the shortcut off.
export const setCaptureShortcut = (a: { shortcut: string | null }) => invoke('set_capture_shortcut', { shortcut: a.shortcut });

export const setLinkShortcut = (a: { shortcut: string | null }) => invoke('set_link_shortcut', { shortcut: a.shortcut });

export const takeFeatureUsageTrigger = (a: TakeFeatureUsageTriggerRequest) => invoke('take_feature_usage_trigger', { feature: a.feature });

// ---------------------------------------------------------------------------
// Application services

export const checkSignedAppUpdate = (a: UpdateEndpointRequest) => invoke('check_signed_app_update', { endpoint: a.endpoint });

export const clearAppUpdateCache = () => invoke('clear_app_update_cache');

export const downloadSignedAppUpdate = (a: SignedAppUpdateRequest) =>
  invoke('download_signed_app_update', {
    endpoint: a.endpoint,
    expectedVersion: a.expectedVersion,
  });

export const e2eMacosWindowAppearance = () => invoke('e2e_macos_window_appearance');

// Answers the path the bundle was written to.
export const exportDiagnostics = (a: ExportDiagnosticsRequest) => invoke('export_diagnostics', { savePath: a.savePath });

// The release document exactly as published; checking its fields is the
// caller's business.
export const fetchAppRelease = (a: UpdateEndpointRequest) => invoke('fetch_app_release', { endpoint: a.endpoint });

export const installSignedAppUpdate = (a: SignedAppUpdateRequest) =>
  invoke('install_signed_app_update', { endpoint: a.endpoint, expectedVersion: a.expectedVersion });

export const notifyCriticalFailure = (a: NotifyCriticalFailureRequest) => invoke('notify_critical_failure', { title: a.title, message: a.message });

export const openDiagnosticsConsole = () => invoke('open_diagnostics_console');

export const recordClientEvent = (a: RecordEventRequest) => invoke('record_client_event', { event: a.event });

export const recordHttpEvent = (a: RecordEventRequest) => invoke('record_http_event', { event: a.event });

// The app restarts instead of answering, so this promise never settles.
export const restartApp = () => invoke('restart_app');
