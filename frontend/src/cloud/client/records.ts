// The cloud records this client reads, copied field by field with their defaults, so that a
// service answer with extra or missing fields never reaches the pages as it came.

import type { Session, SessionUser } from './tokens';

export type { Session, SessionUser } from './tokens';

export type WorkspaceRole = 'owner' | 'admin' | 'member' | 'viewer';

export interface CloudWorkspace {
  id: string;
  workspaceType: 'personal' | 'team' | 'creator';
  name: string;
  role: WorkspaceRole;
  memberCount: number;
  updatedAt: string;
  description: string | null;
  avatarUrl: string | null;
  isDefault: boolean;
}

export interface CloudMember {
  userId: string;
  username: string | null;
  email: string | null;
  githubLogin: string | null;
  avatarUrl: string | null;
  role: WorkspaceRole;
  joinedAt: string;
}

export interface CloudInvitation {
  id: string;
  workspaceId: string;
  code: string;
  url: string;
  role: WorkspaceRole;
  expiresAt: string | null;
  createdBy: string;
}

export interface ManifestFile {
  path: string;
  blobHash: string;
  size: number;
  mime: string;
  executable: boolean;
}

export interface CloudManifest {
  rootPath: string;
  contentHash: string;
  totalSize: number;
  files: ManifestFile[];
  declaredIcon: string | null;
}

export interface CloudSkill {
  id: string;
  workspaceId: string;
  createdByUserId: string;
  name: string;
  slug: string;
  description: string;
  visibility: string;
  latestVersionId: string | null;
  lifecycleStatus: string;
  deprecationReason: string | null;
  replacementSkillId: string | null;
  icon: string | null;
  cover: string | null;
  displayStyle: string;
  iconTone: number | null;
  tags: string[];
  sourceKind: string | null;
  sourceKey: string | null;
  sourceUrl: string | null;
  sourceMeta: Record<string, unknown>;
  importChannel: string | null;
  updatedAt: string;
}

export interface CloudVersion {
  id: string;
  skillId: string;
  versionNo: number;
  baseVersionId: string | null;
  contentHash: string;
  manifest: CloudManifest;
  releaseNotes: string | null;
  createdByUserId: string;
  createdByDisplayName: string | null;
  moderationStatus: string | null;
  remoteMode: string | null;
  createdAt: string;
}

export interface CloudInstallation {
  id: string;
  skillId: string;
  workspaceId: string;
  deviceId: string;
  instanceId: string;
  toolType: string;
  localPath: string;
  status: string;
  installedVersionId: string | null;
  baseHash: string | null;
  updatedAt: string;
}

export interface CatalogEntry {
  skill: CloudSkill;
  latestVersion: CloudVersion | null;
  installations: CloudInstallation[];
}

export interface SyncIndexEntry {
  skillId: string;
  latestVersionId: string | null;
  latestVersionNo: number | null;
  latestContentHash: string | null;
  name: string;
  slug: string;
  description: string;
  icon: string | null;
  cover: string | null;
  displayStyle: string | null;
  tags: string[];
}

export interface ImportSourceReference {
  kind: 'github' | 'veltrama';
  key: string;
  url: string;
  meta: Record<string, unknown>;
  channel?: string;
}

type Raw = Record<string, unknown>;

const obj = (value: unknown): Raw => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Raw) : {});
const str = (value: unknown): string => (typeof value === 'string' ? value : '');
const strOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const numOrNull = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const strList = (value: unknown): string[] => list(value).filter((item): item is string => typeof item === 'string');

export function toUser(value: unknown): SessionUser {
  const raw = obj(value);
  return {
    id: str(raw.id),
    username: strOrNull(raw.username),
    email: strOrNull(raw.email),
    phone: strOrNull(raw.phone),
    githubLogin: strOrNull(raw.githubLogin),
    avatarUrl: strOrNull(raw.avatarUrl),
  };
}

export function toSession(value: unknown): Session {
  const raw = obj(value);
  const session: Session = { accessToken: str(raw.accessToken), expiresAt: str(raw.expiresAt), user: toUser(raw.user) };
  if (typeof raw.refreshToken === 'string') session.refreshToken = raw.refreshToken;
  return session;
}

export function toWorkspace(value: unknown): CloudWorkspace {
  const raw = obj(value);
  const type = raw.workspaceType === 'team' || raw.workspaceType === 'creator' ? raw.workspaceType : 'personal';
  return {
    id: str(raw.id),
    workspaceType: type,
    name: str(raw.name),
    role: (['owner', 'admin', 'member', 'viewer'].includes(str(raw.role)) ? raw.role : 'viewer') as WorkspaceRole,
    memberCount: num(raw.memberCount),
    updatedAt: str(raw.updatedAt),
    description: strOrNull(raw.description),
    avatarUrl: strOrNull(raw.avatarUrl),
    isDefault: raw.isDefault === true,
  };
}

export function toMember(value: unknown): CloudMember {
  const raw = obj(value);
  return {
    userId: str(raw.userId),
    username: strOrNull(raw.username),
    email: strOrNull(raw.email),
    githubLogin: strOrNull(raw.githubLogin),
    avatarUrl: strOrNull(raw.avatarUrl),
    role: (['owner', 'admin', 'member', 'viewer'].includes(str(raw.role)) ? raw.role : 'viewer') as WorkspaceRole,
    joinedAt: str(raw.joinedAt),
  };
}

export function toInvitation(value: unknown): CloudInvitation {
  const raw = obj(value);
  return {
    id: str(raw.id),
    workspaceId: str(raw.workspaceId),
    code: str(raw.code),
    url: str(raw.url),
    role: (['owner', 'admin', 'member', 'viewer'].includes(str(raw.role)) ? raw.role : 'member') as WorkspaceRole,
    expiresAt: strOrNull(raw.expiresAt),
    createdBy: str(raw.createdBy),
  };
}

export function toManifest(value: unknown): CloudManifest {
  const raw = obj(value);
  return {
    rootPath: str(raw.rootPath),
    contentHash: str(raw.contentHash),
    totalSize: num(raw.totalSize),
    files: list(raw.files).map((file) => {
      const f = obj(file);
      return { path: str(f.path), blobHash: str(f.blobHash), size: num(f.size), mime: str(f.mime), executable: f.executable === true };
    }),
    declaredIcon: strOrNull(raw.declaredIcon),
  };
}

export function toSkill(value: unknown): CloudSkill {
  const raw = obj(value);
  const cover = strOrNull(raw.cover);
  return {
    id: str(raw.id),
    workspaceId: str(raw.workspaceId),
    createdByUserId: str(raw.createdByUserId),
    name: str(raw.name),
    slug: str(raw.slug),
    description: str(raw.description),
    visibility: str(raw.visibility),
    latestVersionId: strOrNull(raw.latestVersionId),
    lifecycleStatus: str(raw.lifecycleStatus),
    deprecationReason: strOrNull(raw.deprecationReason),
    replacementSkillId: strOrNull(raw.replacementSkillId),
    icon: strOrNull(raw.icon),
    cover,
    displayStyle: typeof raw.displayStyle === 'string' ? raw.displayStyle : cover ? 'cover' : 'icon',
    iconTone: numOrNull(raw.iconTone),
    tags: strList(raw.tags),
    sourceKind: strOrNull(raw.sourceKind),
    sourceKey: strOrNull(raw.sourceKey),
    sourceUrl: strOrNull(raw.sourceUrl),
    sourceMeta: obj(raw.sourceMeta),
    importChannel: strOrNull(raw.importChannel),
    updatedAt: str(raw.updatedAt),
  };
}

export function toVersion(value: unknown): CloudVersion {
  const raw = obj(value);
  return {
    id: str(raw.id),
    skillId: str(raw.skillId),
    versionNo: num(raw.versionNo),
    baseVersionId: strOrNull(raw.baseVersionId),
    contentHash: str(raw.contentHash),
    manifest: toManifest(raw.manifest),
    releaseNotes: strOrNull(raw.releaseNotes),
    createdByUserId: str(raw.createdByUserId),
    createdByDisplayName: strOrNull(raw.createdByDisplayName),
    moderationStatus: strOrNull(raw.moderationStatus),
    remoteMode: strOrNull(raw.remoteMode),
    createdAt: str(raw.createdAt),
  };
}

export function toInstallation(value: unknown): CloudInstallation {
  const raw = obj(value);
  return {
    id: str(raw.id),
    skillId: str(raw.skillId),
    workspaceId: str(raw.workspaceId),
    deviceId: str(raw.deviceId),
    instanceId: str(raw.instanceId),
    toolType: str(raw.toolType),
    localPath: str(raw.localPath),
    status: str(raw.status),
    installedVersionId: strOrNull(raw.installedVersionId),
    baseHash: strOrNull(raw.baseHash),
    updatedAt: str(raw.updatedAt),
  };
}

export function toCatalogEntry(value: unknown): CatalogEntry {
  const raw = obj(value);
  return {
    skill: toSkill(raw.skill),
    latestVersion: raw.latestVersion ? toVersion(raw.latestVersion) : null,
    installations: list(raw.installations).map(toInstallation),
  };
}

export function toSyncIndexEntry(value: unknown): SyncIndexEntry {
  const raw = obj(value);
  return {
    skillId: str(raw.skillId),
    latestVersionId: strOrNull(raw.latestVersionId),
    latestVersionNo: numOrNull(raw.latestVersionNo),
    latestContentHash: strOrNull(raw.latestContentHash),
    name: str(raw.name),
    slug: str(raw.slug),
    description: str(raw.description),
    icon: strOrNull(raw.icon),
    cover: strOrNull(raw.cover),
    displayStyle: strOrNull(raw.displayStyle),
    tags: strList(raw.tags),
  };
}

export const mapList = <T>(value: unknown, map: (item: unknown) => T): T[] => list(value).map(map);
export { obj as asRecord, str as asText, strOrNull as asTextOrNull, num as asNumber, strList as asTextList };
