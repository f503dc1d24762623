// A stand-in for the maker's cloud service, for the end-to-end tests: Node's http module, state in
// memory, the calls the desktop client makes, and a loopback control API under "/__control/" with
// which a test resets, seeds, approves, injects faults and reads what the client sent.

import { createHash, randomBytes, randomUUID } from "node:crypto";
import {
  createServer,
  type IncomingMessage,
  type Server,
  type ServerResponse,
} from "node:http";
import type { AddressInfo } from "node:net";
import {
  newState,
  type Role,
  type Skill,
  type State,
  type User,
  type Version,
  type Workspace,
} from "./state.ts";

export const APP_ORIGIN = "quillmere://localhost";
const MAX_BODY = 128 * 1024 * 1024;
const INVITE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
const ROLE_RANK: Record<Role, number> = {
  viewer: 0,
  member: 1,
  admin: 2,
  owner: 3,
};
const UPGRADE = (
  feature: string,
  usage: number,
  limit: number,
  workspaceId?: string,
) => ({
  code: "upgrade_required",
  message: "quota used up",
  feature,
  usage,
  limit,
  ...(workspaceId ? { workspace_id: workspaceId } : {}),
});

class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: Record<string, unknown>,
  ) {
    super(String(body.message ?? body.code));
  }
}

const fail = (
  status: number,
  code: string,
  message: string,
  extra: Record<string, unknown> = {},
): never => {
  throw new HttpError(status, { code, message, ...extra });
};

interface Request {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingMessage["headers"];
  raw: Buffer;
  json: Record<string, unknown>;
  userId: string | null;
}

interface Answer {
  status?: number;
  body?: unknown;
  bytes?: Buffer;
  contentType?: string;
}

type Handler = (
  state: State,
  request: Request,
  params: string[],
) => Answer | Promise<Answer>;

interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
  open?: boolean;
}

const now = () => new Date().toISOString();
const sha256 = (bytes: Buffer) =>
  createHash("sha256").update(bytes).digest("hex");
const text = (value: unknown) => (typeof value === "string" ? value : "");
const nextId = (state: State, prefix: string) =>
  `${prefix}_${(state.counter += 1).toString(36)}${randomBytes(3).toString("hex")}`;

// ---------------------------------------------------------------------------
// Records as the client reads them

function userView(user: User) {
  return {
    id: user.id,
    username: user.username,
    email: user.email,
    phone: user.phone,
    githubLogin: user.githubLogin,
    avatarUrl: user.avatarUrl,
  };
}

function workspaceView(workspace: Workspace, userId: string) {
  return {
    id: workspace.id,
    workspaceType: workspace.workspaceType,
    name: workspace.name,
    role: workspace.members.get(userId)?.role ?? "viewer",
    memberCount: workspace.members.size,
    updatedAt: workspace.updatedAt,
    description: workspace.description,
    avatarUrl: workspace.avatarBlobHash
      ? `/v1/workspaces/${workspace.id}/avatar`
      : null,
    isDefault: workspace.isDefault,
  };
}

function skillView(skill: Skill) {
  const source = skill.source ?? {};
  return {
    id: skill.id,
    workspaceId: skill.workspaceId,
    createdByUserId: skill.createdByUserId,
    name: skill.name,
    slug: skill.slug,
    description: skill.description,
    visibility: skill.visibility,
    latestVersionId: skill.latestVersionId,
    lifecycleStatus: skill.lifecycleStatus,
    deprecationReason: null,
    replacementSkillId: null,
    icon: skill.icon,
    cover: skill.cover,
    displayStyle: skill.displayStyle,
    iconTone: skill.iconTone,
    tags: skill.tags,
    sourceKind: source.kind ?? null,
    sourceKey: source.key ?? null,
    sourceUrl: source.url ?? null,
    sourceMeta: source.meta ?? {},
    importChannel: source.channel ?? null,
    updatedAt: skill.updatedAt,
  };
}

function versionView(state: State, version: Version) {
  const author = state.users.get(version.createdByUserId);
  return {
    ...version,
    remoteMode: null,
    createdByDisplayName: author?.username ?? null,
  };
}

// ---------------------------------------------------------------------------
// Sessions

function issueSession(state: State, userId: string) {
  const accessToken = `at_${randomBytes(18).toString("hex")}`;
  const refreshToken = `rt_${randomBytes(24).toString("hex")}`;
  const expiresAt = Date.now() + state.accessTokenTtlMs;
  state.accessTokens.set(accessToken, { userId, expiresAt });
  state.refreshTokens.set(refreshToken, { userId, revoked: false });
  return {
    accessToken,
    refreshToken,
    expiresAt: new Date(expiresAt).toISOString(),
    user: userView(state.users.get(userId)!),
  };
}

function ensurePersonalWorkspace(state: State, userId: string): void {
  for (const workspace of state.workspaces.values()) {
    if (
      workspace.workspaceType === "personal" &&
      workspace.members.get(userId)?.role === "owner"
    )
      return;
  }
  const id = nextId(state, "ws");
  state.workspaces.set(id, {
    id,
    workspaceType: "personal",
    name: "Personal",
    description: null,
    avatarBlobHash: null,
    isDefault: true,
    updatedAt: now(),
    members: new Map([[userId, { role: "owner", joinedAt: now() }]]),
  });
}

function userFor(
  state: State,
  field: "phone" | "email" | "githubLogin",
  value: string,
): User {
  for (const user of state.users.values())
    if (user[field] === value) return user;
  const user: User = {
    id: nextId(state, "usr"),
    username: null,
    email: null,
    phone: null,
    githubLogin: null,
    avatarUrl: null,
  };
  user[field] = value;
  state.users.set(user.id, user);
  ensurePersonalWorkspace(state, user.id);
  return user;
}

function bearerUser(state: State, header: string | undefined): string | null {
  const token = header?.startsWith("Bearer ") ? header.slice(7) : null;
  if (!token) return null;
  const entry = state.accessTokens.get(token);
  if (!entry || entry.expiresAt <= Date.now()) return null;
  return entry.userId;
}

// ---------------------------------------------------------------------------
// Workspaces and roles

function workspaceFor(
  state: State,
  request: Request,
  id: string,
  least: Role = "viewer",
): Workspace {
  const workspace = state.workspaces.get(id);
  const member = workspace?.members.get(request.userId!);
  if (!workspace || !member)
    return fail(404, "NOT_FOUND", "workspace not found");
  if (ROLE_RANK[member.role] < ROLE_RANK[least])
    return fail(403, "FORBIDDEN", `requires role ${least}`);
  return workspace;
}

function skillFor(state: State, workspace: Workspace, id: string): Skill {
  const skill = state.skills.get(id);
  if (
    !skill ||
    skill.workspaceId !== workspace.id ||
    skill.lifecycleStatus === "deleted"
  )
    return fail(404, "NOT_FOUND", "skill not found");
  return skill;
}

function checkManifest(state: State, manifest: unknown): Version["manifest"] {
  const m = (manifest ?? {}) as Record<string, unknown>;
  const files = Array.isArray(m.files)
    ? (m.files as Record<string, unknown>[])
    : fail(400, "INVALID_MANIFEST", "files missing");
  const total = files.reduce(
    (sum, file) => sum + (typeof file.size === "number" ? file.size : 0),
    0,
  );
  if (files.length > state.limits.maxFiles)
    fail(413, "MANIFEST_TOO_MANY_FILES", "too many files", {
      count: files.length,
      limit: state.limits.maxFiles,
    });
  if (total > state.limits.maxTotalBytes)
    fail(413, "MANIFEST_TOO_LARGE", "too large", {
      total,
      limit: state.limits.maxTotalBytes,
    });
  const refused = files
    .map((file) => text(file.path))
    .filter((path) =>
      state.limits.disallowedExtensions.some((ext) =>
        path.toLowerCase().endsWith(ext),
      ),
    );
  if (refused.length > 0)
    fail(422, "MANIFEST_DISALLOWED_EXTENSIONS", "disallowed files", {
      files: refused,
    });
  return {
    rootPath: text(m.rootPath),
    contentHash: text(m.contentHash),
    totalSize: total,
    files: files.map((file) => ({
      path: text(file.path),
      blobHash: text(file.blobHash),
      size: Number(file.size) || 0,
      mime: text(file.mime),
      executable: file.executable === true,
    })),
    declaredIcon: typeof m.declaredIcon === "string" ? m.declaredIcon : null,
  };
}

function inviteCode(state: State): string {
  for (;;) {
    const code = Array.from(
      randomBytes(6),
      (b) => INVITE_ALPHABET[b % INVITE_ALPHABET.length],
    ).join("");
    if (
      ![...state.invitations.values()].some(
        (invitation) => invitation.code === code,
      )
    )
      return code;
  }
}

function spaceBytes(state: State, workspaceId: string): number {
  let total = 0;
  for (const version of state.versions.values()) {
    if (state.skills.get(version.skillId)?.workspaceId === workspaceId)
      total += version.manifest.totalSize;
  }
  return total;
}

// ---------------------------------------------------------------------------
// Routes of the service

const routes: Route[] = [];
const route = (
  method: string,
  path: string,
  handler: Handler,
  open = false,
) => {
  const pattern = new RegExp(`^${path.replace(/:[a-z]+/g, "([^/]+)")}$`);
  routes.push({ method, pattern, handler, open });
};

route(
  "GET",
  "/v1/client/runtime-config",
  (state) => ({ body: state.runtimeConfig }),
  true,
);
route("GET", "/v1/system/phase", (state) => ({ body: state.phase }), true);
route("GET", "/v1/system-assets", (state, request) => ({
  body: [...state.assets.values()]
    .filter((asset) => asset.type === request.query.get("type"))
    .map(({ id, key, blobRef }) => ({ id, key, blobRef })),
}));
route("GET", "/v1/system-assets/:id/content", (state, _request, [id]) => {
  const asset =
    state.assets.get(id!) ?? fail(404, "NOT_FOUND", "asset not found");
  return { bytes: asset.bytes, contentType: asset.contentType };
});

route(
  "POST",
  "/v1/auth/verification-code",
  (state, request) => {
    const channel = text(request.json.channel);
    const target = text(request.json.target);
    if (
      channel === "phone"
        ? !/^\+[1-9]\d{7,14}$/.test(target)
        : !/^[^@\s]+@[^@\s]*\.[^@\s]*$/.test(target)
    )
      fail(400, "INVALID_TARGET", "invalid target");
    const code = String(Math.floor(100000 + Math.random() * 900000));
    state.codes.set(`${channel}:${target}`, code);
    return {
      body: {
        retryAfterSeconds: 60,
        ...(state.developmentMode ? { developmentCode: code } : {}),
      },
    };
  },
  true,
);
route(
  "POST",
  "/v1/auth/verification-session",
  (state, request) => {
    const channel = text(request.json.channel);
    const target = text(request.json.target);
    const key = `${channel}:${target}`;
    if (
      !state.codes.has(key) ||
      state.codes.get(key) !== text(request.json.code)
    )
      fail(400, "INVALID_CODE", "invalid verification code");
    state.codes.delete(key);
    const user = userFor(
      state,
      channel === "email" ? "email" : "phone",
      target,
    );
    return { body: issueSession(state, user.id) };
  },
  true,
);
route(
  "POST",
  "/v1/auth/github/device",
  (state) => {
    const deviceCode = randomUUID();
    const userCode = `${inviteCode(state).slice(0, 4)}-${inviteCode(state).slice(0, 4)}`;
    state.deviceFlows.set(deviceCode, {
      deviceCode,
      userCode,
      approvedUserId: null,
      expiresAt: Date.now() + 900000,
    });
    return {
      body: {
        deviceCode,
        userCode,
        verificationUri: "https://github.com/login/device",
        expiresIn: 900,
        interval: 1,
      },
    };
  },
  true,
);
route(
  "POST",
  "/v1/auth/github/device/session",
  (state, request) => {
    const flow =
      state.deviceFlows.get(text(request.json.deviceCode)) ??
      fail(404, "NOT_FOUND", "unknown device code");
    if (flow.expiresAt <= Date.now())
      fail(410, "EXPIRED", "device code expired");
    if (!flow.approvedUserId)
      return { body: { status: "pending", retryAfterSeconds: 1 } };
    state.deviceFlows.delete(flow.deviceCode);
    return {
      body: {
        status: "complete",
        session: issueSession(state, flow.approvedUserId),
      },
    };
  },
  true,
);
route(
  "POST",
  "/v1/auth/refresh",
  (state, request) => {
    const token = text(request.json.refreshToken);
    const entry = state.refreshTokens.get(token);
    if (!entry || entry.revoked)
      fail(401, "INVALID_REFRESH_TOKEN", "refresh token is not valid");
    // Rotation: the used token stops working.
    entry!.revoked = true;
    return { body: issueSession(state, entry!.userId) };
  },
  true,
);
route(
  "POST",
  "/v1/auth/revoke",
  (state, request) => {
    const entry = state.refreshTokens.get(text(request.json.refreshToken));
    if (entry) entry.revoked = true;
    return { status: 204 };
  },
  true,
);
route("PATCH", "/v1/auth/me/username", (state, request) => {
  const name = text(request.json.username).replace(/\s+/g, " ").trim();
  if ([...name].length < 1 || [...name].length > 32)
    fail(400, "INVALID_USERNAME", "invalid username");
  const user = state.users.get(request.userId!)!;
  user.username = name;
  return { body: userView(user) };
});
route("PATCH", "/v1/auth/me/avatar", (state, request) => {
  const reference = text(request.json.avatarUrl);
  if (reference.startsWith("blob:") && !state.blobs.has(reference.slice(5)))
    fail(400, "BLOB_MISSING", "avatar blob not uploaded");
  const user = state.users.get(request.userId!)!;
  user.avatarUrl = reference || null;
  return { body: userView(user) };
});
route("GET", "/v1/users/:id/avatar", (state, _request, [id]) => {
  const reference = state.users.get(id!)?.avatarUrl ?? "";
  const bytes = reference.startsWith("blob:")
    ? state.blobs.get(reference.slice(5))
    : undefined;
  return bytes
    ? { bytes, contentType: "image/webp" }
    : fail(404, "NOT_FOUND", "no avatar");
});

route("POST", "/v1/devices/register", (state, request) => {
  const deviceId = text(request.json.deviceId);
  const existing = state.devices.get(deviceId);
  if (!deviceId || (existing && existing.userId !== request.userId))
    fail(404, "NOT_FOUND", "device id refused");
  state.devices.set(deviceId, {
    userId: request.userId!,
    name: text(request.json.name),
    os: text(request.json.os),
    clientVersion: text(request.json.clientVersion),
    lastSeenAt: now(),
    agents: existing?.agents ?? new Map(),
  });
  return { status: 204 };
});
route("POST", "/v1/devices/:id/heartbeat", (state, request, [id]) => {
  const device = state.devices.get(id!);
  if (!device || device.userId !== request.userId)
    fail(404, "NOT_FOUND", "unknown device");
  device!.lastSeenAt = now();
  return { status: 204 };
});
route("POST", "/v1/devices/:id/agent-tools", (state, request, [id]) => {
  const device = state.devices.get(id!);
  if (!device || device.userId !== request.userId)
    fail(404, "NOT_FOUND", "unknown device");
  device!.agents.set(text(request.json.instanceId), request.json);
  return { status: 204 };
});

route("GET", "/v1/workspaces", (state, request) => ({
  body: [...state.workspaces.values()]
    .filter((w) => w.members.has(request.userId!))
    .map((w) => workspaceView(w, request.userId!)),
}));
route("GET", "/v1/workspaces/team-quota", (state, request) => ({
  body: {
    maxFreeCreations: state.quotas.maxFreeCreations,
    ownedTeams: [...state.workspaces.values()].filter(
      (w) =>
        w.workspaceType !== "personal" &&
        w.members.get(request.userId!)?.role === "owner",
    ).length,
  },
}));
route("POST", "/v1/workspaces", (state, request) => {
  const type = request.json.workspaceType === "creator" ? "creator" : "team";
  const name = text(request.json.name).trim();
  if (!name) fail(400, "INVALID_NAME", "name required");
  if (type === "creator" && !state.quotas.creatorSpace)
    throw new HttpError(402, UPGRADE("creator_space", 0, 0));
  const owned = [...state.workspaces.values()].filter(
    (w) =>
      w.workspaceType === "team" &&
      w.members.get(request.userId!)?.role === "owner",
  ).length;
  if (
    type === "team" &&
    state.quotas.maxFreeCreations > 0 &&
    owned >= state.quotas.maxFreeCreations
  )
    throw new HttpError(
      402,
      UPGRADE("team_create", owned, state.quotas.maxFreeCreations),
    );
  const hash =
    typeof request.json.avatarBlobHash === "string"
      ? request.json.avatarBlobHash
      : null;
  if (hash && !state.blobs.has(hash))
    fail(400, "BLOB_MISSING", "avatar blob not uploaded");
  const id = nextId(state, "ws");
  const workspace: Workspace = {
    id,
    workspaceType: type,
    name,
    description:
      typeof request.json.description === "string"
        ? request.json.description
        : null,
    avatarBlobHash: hash,
    isDefault: false,
    updatedAt: now(),
    members: new Map([[request.userId!, { role: "owner", joinedAt: now() }]]),
  };
  state.workspaces.set(id, workspace);
  return { status: 201, body: workspaceView(workspace, request.userId!) };
});
route("GET", "/v1/workspaces/:id/avatar", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!);
  const bytes = workspace.avatarBlobHash
    ? state.blobs.get(workspace.avatarBlobHash)
    : undefined;
  return bytes
    ? { bytes, contentType: "image/webp" }
    : fail(404, "NOT_FOUND", "no avatar");
});
route("PATCH", "/v1/workspaces/:id", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!, "admin");
  if (typeof request.json.name === "string")
    workspace.name = request.json.name.trim();
  if (typeof request.json.description === "string")
    workspace.description = request.json.description.trim();
  if (typeof request.json.avatarBlobHash === "string")
    workspace.avatarBlobHash = request.json.avatarBlobHash;
  workspace.updatedAt = now();
  return { body: workspaceView(workspace, request.userId!) };
});
route("DELETE", "/v1/workspaces/:id", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!, "owner");
  if (workspace.isDefault)
    fail(409, "WORKSPACE_IS_DEFAULT", "cannot delete a default workspace");
  state.workspaces.delete(workspace.id);
  return { status: 204 };
});
route("GET", "/v1/workspaces/:id/subscription", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!);
  return {
    body: {
      usage: {
        maxMembers: state.quotas.maxMembers,
        spaceBytes: spaceBytes(state, workspace.id),
        maxSpaceBytes: state.quotas.maxSpaceBytes,
      },
      source: "free",
    },
  };
});
route("GET", "/v1/workspaces/:id/members", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!);
  return {
    body: [...workspace.members].map(([userId, member]) => {
      const user = state.users.get(userId)!;
      return {
        userId,
        username: user.username,
        email: user.email,
        githubLogin: user.githubLogin,
        avatarUrl: user.avatarUrl,
        role: member.role,
        joinedAt: member.joinedAt,
      };
    }),
  };
});
route(
  "PATCH",
  "/v1/workspaces/:id/members/:user",
  (state, request, [id, userId]) => {
    const workspace = workspaceFor(state, request, id!, "admin");
    const member =
      workspace.members.get(userId!) ??
      fail(404, "NOT_FOUND", "member not found");
    const role = text(request.json.role) as Role;
    if (!(role in ROLE_RANK) || role === "owner" || member.role === "owner")
      fail(400, "INVALID_ROLE", "role cannot be set");
    member.role = role;
    return { status: 204 };
  },
);
route(
  "DELETE",
  "/v1/workspaces/:id/members/:user",
  (state, request, [id, userId]) => {
    const workspace = workspaceFor(state, request, id!, "admin");
    if (workspace.members.get(userId!)?.role === "owner")
      fail(400, "INVALID_ROLE", "the owner cannot be removed");
    workspace.members.delete(userId!);
    return { status: 204 };
  },
);
route(
  "POST",
  "/v1/workspaces/:id/transfer-ownership",
  (state, request, [id]) => {
    const workspace = workspaceFor(state, request, id!, "owner");
    const target =
      workspace.members.get(text(request.json.userId)) ??
      fail(404, "NOT_FOUND", "member not found");
    target.role = "owner";
    workspace.members.get(request.userId!)!.role = "admin";
    return { status: 204 };
  },
);
route("POST", "/v1/workspaces/:id/leave", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!);
  if (workspace.members.get(request.userId!)?.role === "owner")
    fail(400, "OWNER_CANNOT_LEAVE", "transfer ownership first");
  workspace.members.delete(request.userId!);
  return { status: 204 };
});
route("GET", "/v1/workspaces/:id/invite-link", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!, "admin");
  const invitation = [...state.invitations.values()].find(
    (i) => i.workspaceId === workspace.id,
  );
  return {
    body: invitation
      ? { ...invitation, url: `https://quillmere.app/join` }
      : null,
  };
});
route("POST", "/v1/workspaces/:id/invite-code", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!, "admin");
  if (workspace.members.size >= state.quotas.maxMembers)
    throw new HttpError(
      402,
      UPGRADE(
        workspace.workspaceType === "creator"
          ? "creator_seats"
          : "team_members",
        workspace.members.size,
        state.quotas.maxMembers,
        workspace.id,
      ),
    );
  for (const [key, old] of state.invitations)
    if (old.workspaceId === workspace.id) state.invitations.delete(key);
  const role = (
    ["admin", "member", "viewer"].includes(text(request.json.role))
      ? request.json.role
      : "member"
  ) as Role;
  const invitation = {
    id: nextId(state, "inv"),
    workspaceId: workspace.id,
    code: inviteCode(state),
    role,
    expiresAt: new Date(Date.now() + 7 * 86400000).toISOString(),
    createdBy: request.userId!,
  };
  state.invitations.set(invitation.id, invitation);
  return {
    body: {
      ...invitation,
      url: `https://quillmere.app/join`,
    },
  };
});
route(
  "DELETE",
  "/v1/workspaces/:id/invite-link/:inv",
  (state, request, [id, invitationId]) => {
    workspaceFor(state, request, id!, "admin");
    state.invitations.delete(invitationId!);
    return { status: 204 };
  },
);
route("POST", "/v1/invite-code/join", (state, request) => {
  const code = text(request.json.code).toUpperCase();
  const invitation =
    [...state.invitations.values()].find((i) => i.code === code) ??
    fail(404, "INVITE_NOT_FOUND", "邀请码无效或已过期");
  if (Date.parse(invitation.expiresAt) <= Date.now())
    fail(410, "INVITE_EXPIRED", "邀请码已过期");
  const workspace =
    state.workspaces.get(invitation.workspaceId) ??
    fail(404, "INVITE_NOT_FOUND", "邀请码无效或已过期");
  const joined = !workspace.members.has(request.userId!);
  if (joined)
    workspace.members.set(request.userId!, {
      role: invitation.role,
      joinedAt: now(),
    });
  return {
    body: { workspace: workspaceView(workspace, request.userId!), joined },
  };
});

route("GET", "/v1/workspaces/:id/skills", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!);
  return {
    body: [...state.skills.values()]
      .filter(
        (s) =>
          s.workspaceId === workspace.id && s.lifecycleStatus !== "deleted",
      )
      .map(skillView),
  };
});
route("GET", "/v1/workspaces/:id/skill-catalog", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!);
  return {
    body: [...state.skills.values()]
      .filter(
        (s) =>
          s.workspaceId === workspace.id && s.lifecycleStatus !== "deleted",
      )
      .map((skill) => {
        const latest = skill.latestVersionId
          ? state.versions.get(skill.latestVersionId)
          : undefined;
        return {
          skill: skillView(skill),
          latestVersion: latest ? versionView(state, latest) : null,
          installations: [...state.installations.values()].filter(
            (i) => i.skillId === skill.id && i.status !== "uninstalled",
          ),
        };
      }),
  };
});
route("GET", "/v1/workspaces/:id/skills/sync-index", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!);
  return {
    body: [...state.skills.values()]
      .filter(
        (s) =>
          s.workspaceId === workspace.id && s.lifecycleStatus !== "deleted",
      )
      .map((skill) => {
        const latest = skill.latestVersionId
          ? state.versions.get(skill.latestVersionId)
          : undefined;
        return {
          skillId: skill.id,
          latestVersionId: latest?.id ?? null,
          latestVersionNo: latest?.versionNo ?? null,
          latestContentHash: latest?.contentHash ?? null,
          name: skill.name,
          slug: skill.slug,
          description: skill.description,
          icon: skill.icon,
          cover: skill.cover,
          displayStyle: skill.displayStyle,
          tags: skill.tags,
        };
      }),
  };
});
route(
  "POST",
  "/v1/workspaces/:id/skills/publish-from-personal",
  (state, request, [id]) => {
    const target = workspaceFor(state, request, id!, "member");
    const source =
      state.skills.get(text(request.json.sourceSkillId)) ??
      fail(404, "NOT_FOUND", "source skill not found");
    workspaceFor(state, request, source.workspaceId);
    const clash = [...state.skills.values()].find(
      (s) =>
        s.workspaceId === target.id &&
        s.slug === source.slug &&
        s.lifecycleStatus !== "deleted",
    );
    const latest = source.latestVersionId
      ? state.versions.get(source.latestVersionId)
      : undefined;
    const clashLatest = clash?.latestVersionId
      ? state.versions.get(clash.latestVersionId)
      : undefined;
    // The same content is already the target's latest version: nothing to append, and nothing
    // to ask about.
    if (
      clash &&
      request.json.overwrite !== true &&
      latest &&
      clashLatest &&
      clashLatest.contentHash === latest.contentHash
    )
      return { body: skillView(clash) };
    if (clash && request.json.overwrite !== true)
      fail(
        409,
        "PUBLISH_TARGET_CONFLICT",
        "a skill with this slug exists in the target",
        { skillId: clash.id },
      );
    const skill: Skill = clash ?? {
      ...source,
      id: nextId(state, "sk"),
      workspaceId: target.id,
      latestVersionId: null,
      createdByUserId: request.userId!,
      updatedAt: now(),
    };
    state.skills.set(skill.id, skill);
    if (!latest) return { body: skillView(skill) };
    const version: Version = {
      ...latest,
      id: nextId(state, "ver"),
      skillId: skill.id,
      versionNo:
        [...state.versions.values()].filter((v) => v.skillId === skill.id)
          .length + 1,
      moderationStatus: state.reviewMode === "hold" ? "pending" : "approved",
      createdAt: now(),
    };
    state.versions.set(version.id, version);
    if (version.moderationStatus === "pending") {
      return {
        status: 202,
        body: {
          skillId: skill.id,
          versionId: version.id,
          retryAfterSeconds: 2,
        },
      };
    }
    skill.latestVersionId = version.id;
    return { body: skillView(skill) };
  },
);
route("POST", "/v1/workspaces/:id/skills", (state, request, [id]) => {
  const workspace = workspaceFor(state, request, id!, "member");
  const slug = text(request.json.slug);
  // A slug comes from the skill's front matter or is derived from its name (letters, digits, ".",
  // "_" and "-"): any text without control characters is taken.
  if (
    slug.trim() === "" ||
    slug.length > 256 ||
    [...slug].some((c) => c.charCodeAt(0) < 0x20 || c.charCodeAt(0) === 0x7f)
  )
    fail(400, "INVALID_SLUG", "invalid slug");
  if (
    [...state.skills.values()].some(
      (s) =>
        s.workspaceId === workspace.id &&
        s.slug === slug &&
        s.lifecycleStatus !== "deleted",
    )
  )
    fail(409, "SLUG_CONFLICT", "slug taken");
  const skill: Skill = {
    id: nextId(state, "sk"),
    workspaceId: workspace.id,
    createdByUserId: request.userId!,
    name: text(request.json.name) || slug,
    slug,
    description: text(request.json.description),
    visibility: "private",
    latestVersionId: null,
    lifecycleStatus: "active",
    icon: typeof request.json.icon === "string" ? request.json.icon : null,
    cover: typeof request.json.cover === "string" ? request.json.cover : null,
    displayStyle:
      typeof request.json.displayStyle === "string"
        ? request.json.displayStyle
        : "icon",
    iconTone:
      typeof request.json.iconTone === "number" ? request.json.iconTone : null,
    tags: Array.isArray(request.json.tags)
      ? request.json.tags.filter((t): t is string => typeof t === "string")
      : [],
    source: (request.json.source as Record<string, unknown> | null) ?? null,
    updatedAt: now(),
  };
  state.skills.set(skill.id, skill);
  return { status: 201, body: skillView(skill) };
});
route(
  "PATCH",
  "/v1/workspaces/:id/skills/:skill",
  (state, request, [id, skillId]) => {
    const skill = skillFor(
      state,
      workspaceFor(state, request, id!, "member"),
      skillId!,
    );
    for (const field of [
      "name",
      "description",
      "icon",
      "cover",
      "displayStyle",
    ] as const) {
      if (field in request.json)
        (skill as unknown as Record<string, unknown>)[field] =
          request.json[field];
    }
    if (Array.isArray(request.json.tags))
      skill.tags = request.json.tags.filter(
        (t): t is string => typeof t === "string",
      );
    if ("iconTone" in request.json)
      skill.iconTone =
        typeof request.json.iconTone === "number"
          ? request.json.iconTone
          : null;
    skill.updatedAt = now();
    return { body: skillView(skill) };
  },
);
route(
  "DELETE",
  "/v1/workspaces/:id/skills/:skill",
  (state, request, [id, skillId]) => {
    const skill = skillFor(
      state,
      workspaceFor(state, request, id!, "member"),
      skillId!,
    );
    skill.lifecycleStatus = "deleted";
    return { status: 204 };
  },
);
for (const media of ["icon", "cover"] as const) {
  route(
    "GET",
    `/v1/workspaces/:id/skills/:skill/${media}`,
    (state, request, [id, skillId]) => {
      const skill = skillFor(
        state,
        workspaceFor(state, request, id!),
        skillId!,
      );
      const reference = skill[media] ?? "";
      const bytes = reference.startsWith("blob:")
        ? state.blobs.get(reference.slice(5))
        : undefined;
      return bytes
        ? { bytes, contentType: "image/webp" }
        : fail(404, "NOT_FOUND", `no ${media}`);
    },
  );
}
route(
  "GET",
  "/v1/workspaces/:id/skills/:skill/versions",
  (state, request, [id, skillId]) => {
    const skill = skillFor(state, workspaceFor(state, request, id!), skillId!);
    return {
      body: [...state.versions.values()]
        .filter((v) => v.skillId === skill.id)
        .map((v) => versionView(state, v)),
    };
  },
);
route(
  "POST",
  "/v1/workspaces/:id/skills/:skill/versions",
  (state, request, [id, skillId]) => {
    const skill = skillFor(
      state,
      workspaceFor(state, request, id!, "member"),
      skillId!,
    );
    const manifest = checkManifest(state, request.json.manifest);
    const missing = manifest.files
      .filter((file) => !state.blobs.has(file.blobHash))
      .map((file) => file.path);
    if (missing.length > 0)
      fail(400, "BLOBS_MISSING", "blobs not uploaded", { files: missing });
    if ((request.json.baseVersionId ?? null) !== skill.latestVersionId)
      fail(409, "VERSION_CONFLICT", "base version is not the latest");
    const version: Version = {
      id: nextId(state, "ver"),
      skillId: skill.id,
      versionNo:
        [...state.versions.values()].filter((v) => v.skillId === skill.id)
          .length + 1,
      baseVersionId: skill.latestVersionId,
      contentHash: text(request.json.contentHash) || manifest.contentHash,
      manifest,
      releaseNotes:
        typeof request.json.releaseNotes === "string"
          ? request.json.releaseNotes
          : null,
      createdByUserId: request.userId!,
      moderationStatus: state.reviewMode === "hold" ? "pending" : "approved",
      createdAt: now(),
    };
    state.versions.set(version.id, version);
    if (version.moderationStatus === "approved")
      skill.latestVersionId = version.id;
    skill.updatedAt = now();
    return { status: 201, body: versionView(state, version) };
  },
);
route(
  "GET",
  "/v1/workspaces/:id/skills/:skill/versions/:version/review",
  (state, request, [id, skillId, versionId]) => {
    const skill = skillFor(state, workspaceFor(state, request, id!), skillId!);
    const version = state.versions.get(versionId!);
    if (!version || version.skillId !== skill.id)
      fail(404, "NOT_FOUND", "version not found");
    return {
      body: {
        status: version!.moderationStatus,
        labels: version!.moderationStatus === "rejected" ? ["customized"] : [],
        retryAfterSeconds: 2,
      },
    };
  },
);
route(
  "POST",
  "/v1/workspaces/:id/skills/:skill/installations",
  (state, request, [id, skillId]) => {
    const workspace = workspaceFor(state, request, id!);
    const skill = skillFor(state, workspace, skillId!);
    const device = state.devices.get(text(request.json.deviceId));
    if (!device || device.userId !== request.userId)
      fail(404, "DEVICE_NOT_FOUND", "device not registered");
    const existing = [...state.installations.values()].find(
      (i) =>
        i.skillId === skill.id &&
        i.deviceId === request.json.deviceId &&
        i.instanceId === request.json.instanceId &&
        i.localPath === request.json.localPath,
    );
    const installation = existing ?? {
      id: nextId(state, "ins"),
      skillId: skill.id,
      workspaceId: workspace.id,
      deviceId: text(request.json.deviceId),
      instanceId: text(request.json.instanceId),
      toolType: text(
        (
          device!.agents.get(text(request.json.instanceId)) as
            { toolType?: string } | undefined
        )?.toolType,
      ),
      localPath: text(request.json.localPath),
      status: "pending",
      installedVersionId: null,
      baseHash: null,
      updatedAt: now(),
    };
    installation.status = "pending";
    state.installations.set(installation.id, installation);
    return { body: installation };
  },
);
route(
  "POST",
  "/v1/workspaces/:id/skills/:skill/installations/uninstall",
  (state, request, [id, skillId]) => {
    const skill = skillFor(state, workspaceFor(state, request, id!), skillId!);
    for (const installation of state.installations.values()) {
      if (
        installation.skillId === skill.id &&
        installation.deviceId === request.json.deviceId &&
        installation.localPath === request.json.localPath
      )
        installation.status = "uninstalled";
    }
    return { status: 204 };
  },
);
route("POST", "/v1/installations/:id/ack", (state, request, [id]) => {
  const installation =
    state.installations.get(id!) ??
    fail(404, "NOT_FOUND", "installation not found");
  installation.status = "installed";
  installation.installedVersionId = text(request.json.versionId);
  installation.baseHash = text(request.json.contentHash);
  installation.updatedAt = now();
  return { status: 204 };
});
route("POST", "/v1/installations/:id/fail", (state, request, [id]) => {
  const installation =
    state.installations.get(id!) ??
    fail(404, "NOT_FOUND", "installation not found");
  installation.status = `failed:${text(request.json.errorCode)}`;
  return { status: 204 };
});

route("PUT", "/v1/blobs/:hash", (state, request, [hash]) => {
  if (!/^[0-9a-f]{64}$/.test(hash!))
    fail(400, "INVALID_BLOB_ID", "blob id must be a SHA-256");
  if (sha256(request.raw) !== hash)
    fail(400, "BLOB_HASH_MISMATCH", "content does not match its hash");
  const sessionId = request.query.get("session_id");
  if (sessionId) {
    const session = state.uploadSessions.get(sessionId);
    if (!session || session.userId !== request.userId || session.completed)
      fail(404, "NOT_FOUND", "upload session not found");
    session!.needs.delete(hash!);
  }
  state.blobs.set(hash!, request.raw);
  return { status: 204 };
});
route("GET", "/v1/blobs/:hash", (state, _request, [hash]) => {
  const bytes =
    state.blobs.get(hash!) ?? fail(404, "NOT_FOUND", "blob not found");
  return { bytes, contentType: "application/octet-stream" };
});
route("POST", "/v1/upload-sessions", (state, request) => {
  const workspace = workspaceFor(
    state,
    request,
    text(request.json.workspace_id),
    "member",
  );
  const entries = Array.isArray(request.json.manifest)
    ? (request.json.manifest as Record<string, unknown>[])
    : [];
  checkManifest(state, {
    files: entries.map((entry) => ({
      path: entry.path,
      size: entry.size,
      blobHash: entry.hash,
    })),
  });
  const needs = new Set(
    entries
      .map((entry) => text(entry.hash))
      .filter((hash) => !state.blobs.has(hash)),
  );
  const skipped = [
    ...new Set(
      entries
        .map((entry) => text(entry.hash))
        .filter((hash) => state.blobs.has(hash)),
    ),
  ];
  const id = nextId(state, "ups");
  state.uploadSessions.set(id, {
    userId: request.userId!,
    workspaceId: workspace.id,
    needs,
    completed: false,
  });
  return { body: { session_id: id, needs_upload: [...needs], skipped } };
});
route("POST", "/v1/upload-sessions/:id/complete", (state, request, [id]) => {
  const session = state.uploadSessions.get(id!);
  if (!session || session.userId !== request.userId)
    fail(404, "NOT_FOUND", "upload session not found");
  if (session!.needs.size > 0)
    fail(409, "UPLOAD_INCOMPLETE", "blobs still missing", {
      count: session!.needs.size,
    });
  session!.completed = true;
  return { status: 204 };
});
route("DELETE", "/v1/upload-sessions/:id", (state, request, [id]) => {
  const session = state.uploadSessions.get(id!);
  if (session && session.userId === request.userId)
    state.uploadSessions.delete(id!);
  return { status: 204 };
});

route("GET", "/v1/conflicts", (state, request) => ({
  body: [...state.conflicts.values()]
    .filter((c) => c.userId === request.userId)
    .map(({ id, status, skillId, localHash, remoteHash }) => ({
      id,
      status,
      skillId,
      localHash,
      remoteHash,
    })),
}));
route("POST", "/v1/conflicts/:id/resolve", (state, request, [id]) => {
  const conflict = state.conflicts.get(id!);
  if (!conflict || conflict.userId !== request.userId)
    fail(404, "NOT_FOUND", "conflict not found");
  if (!["keep_local", "keep_remote"].includes(text(request.json.resolution)))
    fail(400, "INVALID_RESOLUTION", "unknown resolution");
  conflict!.status = "resolved";
  return { status: 204 };
});
route("POST", "/v1/skill-import/recognize", (_state, request) => {
  const type = String(request.headers["content-type"] ?? "");
  if (!type.startsWith("multipart/form-data"))
    fail(400, "INVALID_FORM", "images expected as form data");
  const images = (request.raw.toString("latin1").match(/name="images"/g) ?? [])
    .length;
  if (images === 0) fail(400, "NO_IMAGES", "no images");
  if (images > 8) fail(413, "PAYLOAD_TOO_LARGE", "too many images");
  return {
    body: {
      candidates: [
        {
          name: "example-skill",
          installCommand: "npx skills add example/skill",
          sourceUrl: "https://github.com/example/skill",
          evidence: "recognised text",
        },
      ],
      warnings: images > 1 ? ["some images held no install command"] : [],
    },
  };
});
route("POST", "/v1/install-prompts", (state, request) => {
  const workspace = workspaceFor(
    state,
    request,
    text(request.json.workspaceId),
  );
  skillFor(state, workspace, text(request.json.skillId));
  const token = randomBytes(12).toString("hex");
  state.links.set(token, {
    kind: "install",
    workspaceId: workspace.id,
    skillIds: [text(request.json.skillId)],
    versionId: text(request.json.versionId) || null,
  });
  return { body: { installUrl: `https://quillmere.app/install/v1/${token}` } };
});
route("POST", "/v1/skill-trials", (state, request) => {
  const workspace = workspaceFor(
    state,
    request,
    text(request.json.workspaceId),
  );
  const ids = Array.isArray(request.json.skillIds)
    ? request.json.skillIds.map(text)
    : [];
  for (const skillId of ids) skillFor(state, workspace, skillId);
  const token = randomBytes(12).toString("hex");
  state.links.set(token, {
    kind: "trial",
    workspaceId: workspace.id,
    skillIds: ids,
    versionId: null,
  });
  return { body: { useUrl: `https://quillmere.app/use/v1/${token}` } };
});
route(
  "POST",
  "/v1/telemetry/error-prompts",
  (state, request) => {
    const events = Array.isArray(request.json.events)
      ? request.json.events
      : fail(400, "INVALID_EVENTS", "events expected");
    if (events.length > 50) fail(413, "TOO_MANY_EVENTS", "at most 50 events");
    state.telemetry.errorPrompts.push(...events);
    return { status: 204 };
  },
  true,
);
route(
  "POST",
  "/v1/telemetry/feature-usage",
  (state, request) => {
    const events = Array.isArray(request.json.events)
      ? request.json.events
      : fail(400, "INVALID_EVENTS", "events expected");
    if (events.length > 50) fail(413, "TOO_MANY_EVENTS", "at most 50 events");
    state.telemetry.featureUsage.push(...events);
    return { status: 204 };
  },
  true,
);
route(
  "POST",
  "/v1/client-error-reports",
  (state, request) => {
    if (request.json.schema !== 1 || typeof request.json.event !== "object")
      fail(400, "INVALID_REPORT", "schema 1 report expected");
    const recent = Array.isArray(request.json.recentRequests)
      ? request.json.recentRequests
      : [];
    if (recent.length > 5)
      fail(400, "INVALID_REPORT", "at most 5 recent requests");
    const reportId = nextId(state, "rep");
    state.reports.push({ reportId, body: request.json });
    return { status: 201, body: { reportId } };
  },
  true,
);

// ---------------------------------------------------------------------------
// Control API

function controlRoutes(
  state: State,
  method: string,
  path: string,
  json: Record<string, unknown>,
): Answer | null {
  const key = `${method} ${path}`;
  switch (key) {
    case "POST /__control/reset": {
      Object.assign(state, newState());
      return { status: 204 };
    }
    case "POST /__control/seed": {
      const users = Array.isArray(json.users)
        ? (json.users as Partial<User>[])
        : [];
      const created = users.map((seed) => {
        const user: User = {
          id: seed.id ?? nextId(state, "usr"),
          username: seed.username ?? null,
          email: seed.email ?? null,
          phone: seed.phone ?? null,
          githubLogin: seed.githubLogin ?? null,
          avatarUrl: seed.avatarUrl ?? null,
        };
        state.users.set(user.id, user);
        ensurePersonalWorkspace(state, user.id);
        return user;
      });
      const workspaces = Array.isArray(json.workspaces)
        ? (json.workspaces as Record<string, unknown>[])
        : [];
      const seededWorkspaces = workspaces.map((seed) => {
        const id = text(seed.id) || nextId(state, "ws");
        const members = new Map<string, { role: Role; joinedAt: string }>();
        for (const [userId, role] of Object.entries(
          (seed.members as Record<string, Role>) ?? {},
        ))
          members.set(userId, { role, joinedAt: now() });
        const workspace: Workspace = {
          id,
          workspaceType:
            (seed.workspaceType as Workspace["workspaceType"]) ?? "team",
          name: text(seed.name) || id,
          description: null,
          avatarBlobHash: null,
          isDefault: false,
          updatedAt: now(),
          members,
        };
        state.workspaces.set(id, workspace);
        if (typeof seed.inviteCode === "string") {
          const invitation = {
            id: nextId(state, "inv"),
            workspaceId: id,
            code: seed.inviteCode,
            role: "member" as Role,
            expiresAt: new Date(Date.now() + 86400000).toISOString(),
            createdBy: [...members.keys()][0] ?? "",
          };
          state.invitations.set(invitation.id, invitation);
        }
        return { id };
      });
      const assets = Array.isArray(json.assets)
        ? (json.assets as Record<string, unknown>[])
        : [];
      for (const seed of assets) {
        const bytes = Buffer.from(text(seed.base64), "base64");
        const blobRef = `blob:${sha256(bytes)}`;
        const id = text(seed.id) || nextId(state, "ast");
        state.assets.set(id, {
          id,
          type: text(seed.type) || "user_avatar",
          key: text(seed.key) || id,
          blobRef,
          contentType: text(seed.contentType) || "image/png",
          bytes,
        });
        state.blobs.set(blobRef.slice(5), bytes);
      }
      return {
        body: {
          users: created.map(userView),
          workspaces: seededWorkspaces,
          assets: [...state.assets.values()].map(({ id, key, blobRef }) => ({
            id,
            key,
            blobRef,
          })),
        },
      };
    }
    case "POST /__control/review": {
      if (json.mode === "approve" || json.mode === "hold")
        state.reviewMode = json.mode;
      const version = state.versions.get(text(json.versionId));
      if (
        version &&
        (json.decision === "approved" || json.decision === "rejected")
      ) {
        version.moderationStatus = json.decision;
        const skill = state.skills.get(version.skillId);
        if (skill && json.decision === "approved")
          skill.latestVersionId = version.id;
      }
      return { status: 204 };
    }
    case "POST /__control/device-flow/approve": {
      const flow = [...state.deviceFlows.values()].find(
        (f) => f.userCode === json.userCode && !f.approvedUserId,
      );
      if (!flow)
        return {
          status: 404,
          body: {
            code: "NOT_FOUND",
            message: "no waiting device flow with that user code",
          },
        };
      flow.approvedUserId = userFor(
        state,
        "githubLogin",
        text(json.githubLogin) || "octocat",
      ).id;
      return { status: 204 };
    }
    case "GET /__control/device-flows":
      return {
        body: [...state.deviceFlows.values()].map(
          ({ userCode, approvedUserId }) => ({
            userCode,
            approved: approvedUserId !== null,
          }),
        ),
      };
    case "PUT /__control/runtime-config":
      state.runtimeConfig = {
        active: json.active !== false,
        config: (json.config as Record<string, unknown>) ?? {},
        version: Number(json.version) || 0,
      };
      return { status: 204 };
    case "PUT /__control/phase":
      state.phase = {
        phase: json.phase === "ga" ? "ga" : "beta",
        betaEndsAt:
          typeof json.betaEndsAt === "string" ? json.betaEndsAt : null,
      };
      return { status: 204 };
    case "PUT /__control/quotas":
      Object.assign(state.quotas, json);
      return { status: 204 };
    case "PUT /__control/limits":
      Object.assign(state.limits, json);
      return { status: 204 };
    case "PUT /__control/settings":
      if (typeof json.developmentMode === "boolean")
        state.developmentMode = json.developmentMode;
      if (typeof json.accessTokenTtlMs === "number")
        state.accessTokenTtlMs = json.accessTokenTtlMs;
      return { status: 204 };
    case "POST /__control/expire-tokens":
      for (const entry of state.accessTokens.values()) entry.expiresAt = 0;
      return { status: 204 };
    case "POST /__control/conflicts": {
      const id = nextId(state, "cf");
      state.conflicts.set(id, {
        id,
        userId: text(json.userId),
        skillId: text(json.skillId),
        status: "pending",
        localHash: text(json.localHash),
        remoteHash: text(json.remoteHash),
      });
      return { body: { id } };
    }
    case "POST /__control/faults":
      state.faults.push({
        method:
          typeof json.method === "string"
            ? json.method.toUpperCase()
            : undefined,
        path: text(json.path),
        status: typeof json.status === "number" ? json.status : undefined,
        body: json.body,
        delayMs: typeof json.delayMs === "number" ? json.delayMs : undefined,
        drop: json.drop === true,
        times: typeof json.times === "number" ? json.times : 1,
      });
      return { status: 204 };
    case "DELETE /__control/faults":
      state.faults = [];
      return { status: 204 };
    case "GET /__control/log":
      return { body: state.log };
    case "GET /__control/telemetry":
      return { body: state.telemetry };
    case "GET /__control/reports":
      return { body: state.reports };
    case "GET /__control/users":
      return { body: [...state.users.values()].map(userView) };
    case "GET /__control/refresh-tokens":
      return {
        body: [...state.refreshTokens].map(([token, entry]) => ({
          token,
          ...entry,
        })),
      };
    default:
      return null;
  }
}

// ---------------------------------------------------------------------------
// HTTP

function corsHeaders(
  origin: string | undefined,
  allowed: readonly string[],
): Record<string, string> {
  if (!origin || !allowed.includes(origin)) return {};
  return {
    "Access-Control-Allow-Origin": origin,
    Vary: "Origin",
    "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    "Access-Control-Allow-Headers":
      "Content-Type, Authorization, X-Request-Id, X-Client-Version, x-orvane-review",
    "Access-Control-Max-Age": "600",
  };
}

function readBody(request: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    request.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(
          new HttpError(413, {
            code: "PAYLOAD_TOO_LARGE",
            message: "body too large",
          }),
        );
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on("end", () => resolve(Buffer.concat(chunks)));
    request.on("error", reject);
  });
}

function parseJson(
  raw: Buffer,
  contentType: string | undefined,
): Record<string, unknown> {
  if (raw.length === 0 || !String(contentType ?? "").includes("json"))
    return {};
  try {
    const value = JSON.parse(raw.toString("utf8")) as unknown;
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    throw new HttpError(400, {
      code: "INVALID_JSON",
      message: "body is not JSON",
    });
  }
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export interface StandInOptions {
  host?: string;
  port?: number;
  allowedOrigins?: string[];
}

export interface StandIn {
  url: string;
  state: State;
  server: Server;
  close(): Promise<void>;
}

export async function startCloudStandIn(
  options: StandInOptions = {},
): Promise<StandIn> {
  const state = newState();
  const allowed = options.allowedOrigins ?? [APP_ORIGIN];

  const server = createServer(
    (incoming: IncomingMessage, outgoing: ServerResponse) => {
      void handle(incoming, outgoing);
    },
  );

  async function handle(incoming: IncomingMessage, outgoing: ServerResponse) {
    const url = new URL(incoming.url ?? "/", "http://stand-in");
    const method = (incoming.method ?? "GET").toUpperCase();
    const cors = corsHeaders(incoming.headers.origin, allowed);
    const send = (
      status: number,
      body?: unknown,
      bytes?: Buffer,
      contentType = "application/json",
    ) => {
      const payload =
        bytes ??
        (body === undefined || status === 204
          ? undefined
          : Buffer.from(JSON.stringify(body)));
      outgoing.writeHead(status, {
        ...cors,
        ...(payload
          ? {
              "Content-Type": contentType,
              "Content-Length": String(payload.length),
            }
          : {}),
      });
      outgoing.end(payload);
    };

    if (method === "OPTIONS") {
      send(204);
      return;
    }

    let raw: Buffer;
    try {
      raw = await readBody(incoming);
    } catch (error) {
      if (error instanceof HttpError) send(error.status, error.body);
      return;
    }

    if (url.pathname.startsWith("/__control/")) {
      const remote = incoming.socket.remoteAddress ?? "";
      if (!["127.0.0.1", "::1", "::ffff:127.0.0.1"].includes(remote)) {
        send(403, {
          code: "FORBIDDEN",
          message: "control API is loopback only",
        });
        return;
      }
      try {
        const answer = controlRoutes(
          state,
          method,
          url.pathname,
          parseJson(raw, "application/json"),
        );
        if (!answer)
          send(404, { code: "NOT_FOUND", message: "unknown control call" });
        else send(answer.status ?? 200, answer.body);
      } catch (error) {
        send(400, { code: "BAD_CONTROL_CALL", message: String(error) });
      }
      return;
    }

    const logEntry = {
      at: now(),
      method,
      path: url.pathname + url.search,
      status: 0,
      authorized: false,
      requestId:
        typeof incoming.headers["x-request-id"] === "string"
          ? incoming.headers["x-request-id"]
          : null,
      body: null as unknown,
    };
    state.log.push(logEntry);

    const fault = state.faults.find(
      (f) =>
        (!f.method || f.method === method) &&
        f.path === url.pathname &&
        f.times > 0,
    );
    if (fault) {
      fault.times -= 1;
      if (fault.delayMs) await sleep(fault.delayMs);
      if (fault.drop) {
        logEntry.status = -1;
        incoming.socket.destroy();
        return;
      }
      if (fault.status !== undefined) {
        logEntry.status = fault.status;
        send(
          fault.status,
          fault.body ?? {
            code: "INJECTED_FAULT",
            message: "injected by the control API",
          },
        );
        return;
      }
    }

    try {
      const json = parseJson(raw, incoming.headers["content-type"]);
      logEntry.body =
        raw.length > 0 &&
        String(incoming.headers["content-type"] ?? "").includes("json")
          ? json
          : raw.length > 0
            ? `<${raw.length} bytes>`
            : null;
      const match = routes
        .map((r) => ({
          r,
          m: r.method === method ? r.pattern.exec(url.pathname) : null,
        }))
        .find((x) => x.m);
      if (!match)
        fail(404, "NOT_FOUND", `no route for ${method} ${url.pathname}`);
      const userId = bearerUser(state, incoming.headers.authorization);
      logEntry.authorized = userId !== null;
      if (!match!.r.open && !userId)
        fail(401, "UNAUTHORIZED", "access token missing or expired");
      const params = match!.m!.slice(1).map((p) => decodeURIComponent(p));
      const answer = await match!.r.handler(
        state,
        {
          method,
          path: url.pathname,
          query: url.searchParams,
          headers: incoming.headers,
          raw,
          json,
          userId,
        },
        params,
      );
      const status = answer.status ?? 200;
      logEntry.status = status;
      send(status, answer.body, answer.bytes, answer.contentType);
    } catch (error) {
      if (error instanceof HttpError) {
        logEntry.status = error.status;
        send(error.status, error.body);
      } else {
        logEntry.status = 500;
        send(500, { code: "INTERNAL_ERROR", message: String(error) });
      }
    }
  }

  await new Promise<void>((resolve) =>
    server.listen(options.port ?? 0, options.host ?? "127.0.0.1", resolve),
  );
  const address = server.address() as AddressInfo;
  return {
    url: `http://${options.host ?? "127.0.0.1"}:${address.port}`,
    state,
    server,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
