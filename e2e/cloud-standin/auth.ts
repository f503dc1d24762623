// Sign-in (verification codes, GitHub device flow), session refresh and revocation, and the
// signed-in user's own name and avatar.

import { randomBytes, randomUUID } from "node:crypto";
import type { State, User } from "./state.ts";
import { fail, route } from "./router.ts";
import { now, text, nextId } from "./common.ts";
import { userView } from "./views.ts";
import { inviteCode } from "./invites.ts";

export function issueSession(state: State, userId: string) {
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

export function ensurePersonalWorkspace(state: State, userId: string): void {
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

export function userFor(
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

export function bearerUser(
  state: State,
  header: string | undefined,
): string | null {
  const token = header?.startsWith("Bearer ") ? header.slice(7) : null;
  if (!token) return null;
  const entry = state.accessTokens.get(token);
  if (!entry || entry.expiresAt <= Date.now()) return null;
  return entry.userId;
}

// Adds this resource's routes to the table.
export function addRoutes(): void {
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
}
