// The records that cross the command channel, with the back end's JSON keys.
// Optional values arrive as null (never missing), except `declaredIcon` of a
// manifest, which is left out when there is none. 64-bit counts and sizes are
// plain numbers: none of them comes near 2^53.

import type { ByteInput } from './bytes';

// Enumerations

export type DeploymentMode = 'copy' | 'symlink';
export type DeploymentScope = 'agent_global' | 'project';
export type DeploymentHealth = 'ok' | 'behind' | 'locally_modified' | 'diverged' | 'link_broken' | 'link_replaced' | 'target_missing';
export type LinkReplacedAction = 'keep_target' | 'use_library' | 'keep_both';
export type CloudWorkspaceType = 'personal' | 'team' | 'creator';
export type ClaimAction = 'associate' | 'defer';
export type IconSource = 'author' | 'custom';
export type DisplayStyle = 'icon' | 'cover';
export type ListingActionState = 'idle' | 'can_upload' | 'can_update' | 'conflict';
export type ListingSyncState = 'not_uploaded' | 'synced' | 'stale';
export type LibrarySkillSource = 'local' | 'personal' | 'team';
export type ScannedSkillSource = 'tool_installed' | 'project';

// Skill folders

export interface ManifestFile {
  path: string;
  blobHash: string;
  size: number;
  mime: string | null;
  executable: boolean;
}

export interface SkillManifest {
  rootPath: string;
  contentHash: string;
  totalSize: number;
  files: ManifestFile[];
  declaredIcon?: string;
}

export interface SkillEditorInfo {
  id: string;
  label: string;
}

export interface InstallationKind {
  legacyBundle: boolean;
  installer: string | null;
}

// Scanning

export interface ScanSource {
  path: string;
  kind: 'project';
}

export type DetectionSource = { kind: 'cli' } | { kind: 'desktop' } | { kind: 'ide'; ide: string };

export interface AgentInstance {
  instanceId: string;
  toolType: string;
  version: string | null;
  adapter: string;
  skillDirs: string[];
  configDir: string | null;
  binaryPath: string | null;
  detectionSources: DetectionSource[];
}

export interface ScannedSkill {
  name: string;
  path: string;
  slug: string | null;
  icon: string | null;
  agentToolType: string;
  contentHash: string | null;
  directoryHash: string | null;
  version: string | null;
  description: string | null;
  source: ScannedSkillSource;
  projectRoot: string | null;
  foreignStore: string | null;
  libraryLink: string | null;
  createdAt: number | null;
  modifiedAt: number | null;
}

export interface ScanIssue {
  path: string;
  code: string;
  message: string;
}

export interface ScanResult {
  agents: AgentInstance[];
  skills: ScannedSkill[];
  issues: ScanIssue[];
}

export interface SkillScanState {
  firstSeen: Record<string, number>;
  lastScanPaths: string[];
}

// Library and deployments

export interface SkillDeploymentRecord {
  id: string;
  librarySkillId: string;
  targetPath: string;
  scope: DeploymentScope;
  agentInstanceId: string | null;
  toolType: string | null;
  projectId: string | null;
  projectRoot: string | null;
  mode: DeploymentMode;
  deployedHash: string;
  healthStatus: DeploymentHealth;
  fallbackReason: string | null;
  lastError: string | null;
  lastCheckedAt: string;
  createdAt: string;
  updatedAt: string;
}

export interface LibrarySkillAttribution {
  librarySkillId: string;
  ownerUserId: string;
  cloudSkillId: string;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  baseVersion: string;
  baseHash: string;
  latestCloudVersion: string;
  latestCloudHash: string;
  listingHash: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface LibrarySkillListItem {
  id: string;
  slug: string;
  relPath: string;
  title: string;
  description: string | null;
  version: string | null;
  icon: string | null;
  iconSource: IconSource | null;
  iconTone: number;
  coverBlobRef: string | null;
  displayStyle: DisplayStyle;
  contentHash: string;
  // The manifest as compact JSON text, not as an object.
  manifestJson: string;
  displayName: string | null;
  displayDescription: string | null;
  displayVersion: string | null;
  tags: string[];
  createdAt: string;
  updatedAt: string;
  attribution: LibrarySkillAttribution | null;
  attributionWorkspaceIds: string[];
  actionState: ListingActionState;
  listingSyncState: ListingSyncState;
  source: LibrarySkillSource;
  libraryPath: string;
  createdAtMs: number | null;
  modifiedAtMs: number | null;
  deployments: SkillDeploymentRecord[];
  declaredIcon: string | null;
}

export interface IngestOverrides {
  displayName?: string | null;
  displayDescription?: string | null;
  displayVersion?: string | null;
  icon?: string | null;
  coverBlobRef?: string | null;
  displayStyle?: string | null;
  iconTone?: number | null;
  tags?: string[];
}

export interface IngestResult {
  librarySkillId: string;
  slug: string;
  libraryPath: string;
  ingestedPaths: string[];
  frozenPaths: string[];
  icon: string | null;
  iconSource: IconSource | null;
  coverBlobRef: string | null;
  displayStyle: DisplayStyle;
  iconTone: number;
  tags: string[];
}

export interface CopyToAgentsResult {
  copied: string[];
  errors: string[];
}

export interface ProjectDeploymentResult {
  deploymentId: string;
  targetPath: string;
  status: DeploymentHealth;
  // Where the project's own copy went when both sides were kept.
  preservedPath?: string;
}

export interface DeploymentTargetResult {
  targetKind: DeploymentScope;
  targetInstanceId: string | null;
  targetProjectRoot: string | null;
  deploymentId: string;
  targetPath: string;
  success: boolean;
  error: string | null;
}

export interface LinkReplacedResolution {
  deploymentId: string;
  targetPath: string;
  action: LinkReplacedAction;
  preservedPath: string | null;
  deploymentRemoved: boolean;
}

export interface RehomeSummary {
  moved: number;
  skipped: number;
}

export interface DeploymentIntentOutcome {
  restored: number;
  skipped: number;
  satisfied: number;
  refused: number;
}

// Cloud spaces: what the page hands to the back end

export interface CloudVersionRef {
  versionId: string;
  versionNo?: string | null;
  contentHash: string;
}

export interface CloudSkillListing {
  name?: string | null;
  description?: string | null;
  icon?: string | null;
  cover?: string | null;
  displayStyle?: string | null;
  version?: string | null;
  tags?: string[] | null;
  iconTone?: number | null;
}

// A downloaded file as the page holds it; its content is sent as numbers.
export interface DownloadedSkillFile {
  path: string;
  content: ByteInput;
}

export interface LibraryCloudObservation {
  cloudSkillId: string;
  latestVersion: string;
  latestHash: string;
}

export interface CloudReclaimSkill {
  cloudSkillId: string;
  slug: string;
  latestVersionId: string;
  latestVersionNo?: string | null;
  latestHash: string;
  listing?: CloudSkillListing | null;
  versions?: CloudVersionRef[];
}

export interface CloudReclaimWorkspace {
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  skills: CloudReclaimSkill[];
}

export interface CloudClaimConfirmation {
  relPath: string;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  cloudSkillId: string;
  cloudSlug: string;
  localHash: string;
  latestVersionId: string;
  latestVersionNo?: string | null;
  latestHash: string;
  baseVersionId: string;
  baseVersionNo?: string | null;
  baseHash: string;
  versions?: CloudVersionRef[];
  listing?: CloudSkillListing | null;
  action?: ClaimAction;
}

// Cloud spaces: answers

export interface CloudClaimMatch {
  relPath: string;
  slug: string;
  workspaceId: string;
  cloudSkillId: string;
  versionId: string;
  versionNo: string | null;
  matchKind: 'latest' | 'older' | 'confirmed';
}

export interface CloudClaimCandidate {
  relPath: string;
  localTitle: string;
  slug: string;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  cloudSkillId: string;
  cloudSkillName: string | null;
  cloudSlug: string;
  localHash: string;
  localUpdatedAt: string;
  cloudLatestVersionId: string;
  cloudLatestVersionNo: string | null;
  cloudLatestHash: string;
  listing: CloudSkillListing | null;
}

export interface CloudClaimMissing {
  relPath: string;
  localTitle: string;
  slug: string;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  localHash: string;
}

export interface CloudClaimError {
  relPath: string | null;
  message: string;
}

export interface CloudClaimResult {
  claimed: CloudClaimMatch[];
  createdRecords: number;
  needsConfirmation: CloudClaimCandidate[];
  conflicts: CloudClaimCandidate[];
  cloudMissing: CloudClaimMissing[];
  skippedWorkspaces: string[];
  errors: CloudClaimError[];
}

export interface CloudInstallResult {
  librarySkillId: string;
  deployments: DeploymentTargetResult[];
}

export interface SpaceForkResult {
  librarySkillId: string;
  slug: string;
  relPath: string;
  libraryPath: string;
}

export interface SpaceRelocateResult extends SpaceForkResult {
  relinked: number;
  alreadyInPlace: boolean;
}

export type SpaceUploadResolution =
  | {
      kind: 'ready';
      librarySkillId: string;
      slug: string;
      relPath: string;
      libraryPath: string;
      reusedExisting: boolean;
      forked: boolean;
      cloudSkillId: string | null;
      baseVersion: string | null;
      baseHash: string | null;
      attributionWorkspaceIds: string[];
      pendingLanding: 'fork' | 'relocate' | null;
    }
  | {
      kind: 'conflict';
      existingLibrarySkillId: string;
      existingName: string;
      existingRelPath: string;
      sameContent: boolean;
    };

export interface LocalSkillVersion {
  id: string;
  skillPath: string;
  versionNo: string;
  contentHash: string;
  manifest: SkillManifest;
  createdAt: string;
}

export interface LocalSkillVersionDetail {
  manifest: SkillManifest;
  localVersion: LocalSkillVersion;
}

// Import and capture

// The marketplace's tag word is written with a capital R.
export type ImportSourceRef =
  | {
      kind: 'github';
      owner: string;
      repo: string;
      branch: string | null;
      commit: string | null;
      subpath: string | null;
      skillFilter: string | null;
    }
  | { kind: 'veltRama'; namespace: string | null; slug: string }
  | { kind: 'folder'; path: string };

export interface ResolveImportInput {
  text: string;
}

export interface ResolveImportOutput {
  sources: ImportSourceRef[];
  warnings: string[];
}

export interface ImportCandidateSkill {
  name: string;
  slug: string | null;
  description: string | null;
  version: string | null;
  icon: string | null;
  dirPath: string;
  absPath: string;
  contentHash: string | null;
  sourceKey: string;
  sourceUrl: string;
  sourceMeta: Record<string, unknown>;
}

export interface StagedImportSource {
  stagingId: string;
  source: ImportSourceRef;
  sourceKey: string;
  sourceUrl: string;
  sourceMeta: Record<string, unknown>;
  skills: ImportCandidateSkill[];
}

export interface OcrResult {
  language: string;
  lines: string[];
}

export interface ShortcutStatus {
  shortcut: string | null;
  error: string | null;
}

export interface FeatureUsageTrigger {
  feature: 'capture' | 'link';
  source: 'tray' | 'shortcut';
  elapsed_ms: number;
}

// Application services

export interface SignedAppUpdateInfo {
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

export interface AppUpdateDownloadResult {
  version: string;
  filePath: string;
  size: number;
}
