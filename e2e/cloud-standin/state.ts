// In-memory state of the cloud stand-in. Everything lives in plain maps so the control API can
// reset and seed it between tests.

export type Role = "owner" | "admin" | "member" | "viewer";
export type WorkspaceType = "personal" | "team" | "creator";

export interface User {
  id: string;
  username: string | null;
  email: string | null;
  phone: string | null;
  githubLogin: string | null;
  avatarUrl: string | null;
}

export interface Workspace {
  id: string;
  workspaceType: WorkspaceType;
  name: string;
  description: string | null;
  avatarBlobHash: string | null;
  isDefault: boolean;
  updatedAt: string;
  members: Map<string, { role: Role; joinedAt: string }>;
}

export interface Invitation {
  id: string;
  workspaceId: string;
  code: string;
  role: Role;
  expiresAt: string;
  createdBy: string;
}

export interface Skill {
  id: string;
  workspaceId: string;
  createdByUserId: string;
  name: string;
  slug: string;
  description: string;
  visibility: string;
  latestVersionId: string | null;
  lifecycleStatus: string;
  icon: string | null;
  cover: string | null;
  displayStyle: string;
  iconTone: number | null;
  tags: string[];
  source: Record<string, unknown> | null;
  updatedAt: string;
}

export interface ManifestFile {
  path: string;
  blobHash: string;
  size: number;
  mime: string;
  executable: boolean;
}

export interface Version {
  id: string;
  skillId: string;
  versionNo: number;
  baseVersionId: string | null;
  contentHash: string;
  manifest: {
    rootPath: string;
    contentHash: string;
    totalSize: number;
    files: ManifestFile[];
    declaredIcon?: string | null;
  };
  releaseNotes: string | null;
  createdByUserId: string;
  moderationStatus: "approved" | "pending" | "rejected";
  createdAt: string;
}

export interface Installation {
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

export interface Fault {
  method?: string;
  path: string;
  status?: number;
  body?: unknown;
  delayMs?: number;
  drop?: boolean;
  times: number;
}

export interface LoggedRequest {
  at: string;
  method: string;
  path: string;
  status: number;
  authorized: boolean;
  requestId: string | null;
  body: unknown;
}

export interface Limits {
  maxFiles: number;
  maxTotalBytes: number;
  disallowedExtensions: string[];
}

export interface Quotas {
  maxFreeCreations: number;
  maxMembers: number;
  maxSpaceBytes: number;
  creatorSpace: boolean;
}

export function newState() {
  return {
    developmentMode: true,
    accessTokenTtlMs: 15 * 60 * 1000,
    reviewMode: "approve" as "approve" | "hold",
    phase: {
      phase: "beta" as "beta" | "ga",
      betaEndsAt: null as string | null,
    },
    runtimeConfig: {
      active: false,
      config: {} as Record<string, unknown>,
      version: 0,
    },
    limits: {
      maxFiles: 1000,
      maxTotalBytes: 268435456,
      disallowedExtensions: [
        ".zip",
        ".exe",
        ".dll",
        ".tar",
        ".gz",
        ".7z",
        ".rar",
      ],
    } as Limits,
    quotas: {
      maxFreeCreations: 2,
      maxMembers: 50,
      maxSpaceBytes: 1073741824,
      creatorSpace: false,
    } as Quotas,
    users: new Map<string, User>(),
    codes: new Map<string, string>(),
    deviceFlows: new Map<
      string,
      {
        deviceCode: string;
        userCode: string;
        approvedUserId: string | null;
        expiresAt: number;
      }
    >(),
    accessTokens: new Map<string, { userId: string; expiresAt: number }>(),
    refreshTokens: new Map<string, { userId: string; revoked: boolean }>(),
    devices: new Map<
      string,
      {
        userId: string;
        name: string;
        os: string;
        clientVersion: string;
        lastSeenAt: string;
        agents: Map<string, unknown>;
      }
    >(),
    workspaces: new Map<string, Workspace>(),
    invitations: new Map<string, Invitation>(),
    skills: new Map<string, Skill>(),
    versions: new Map<string, Version>(),
    installations: new Map<string, Installation>(),
    blobs: new Map<string, Buffer>(),
    uploadSessions: new Map<
      string,
      {
        userId: string;
        workspaceId: string;
        needs: Set<string>;
        completed: boolean;
      }
    >(),
    conflicts: new Map<
      string,
      {
        id: string;
        userId: string;
        skillId: string;
        status: string;
        localHash: string;
        remoteHash: string;
      }
    >(),
    links: new Map<
      string,
      {
        kind: "install" | "trial";
        workspaceId: string;
        skillIds: string[];
        versionId: string | null;
      }
    >(),
    assets: new Map<
      string,
      {
        id: string;
        type: string;
        key: string;
        blobRef: string;
        contentType: string;
        bytes: Buffer;
      }
    >(),
    telemetry: { errorPrompts: [] as unknown[], featureUsage: [] as unknown[] },
    reports: [] as { reportId: string; body: unknown }[],
    faults: [] as Fault[],
    log: [] as LoggedRequest[],
    counter: 0,
  };
}

export type State = ReturnType<typeof newState>;
