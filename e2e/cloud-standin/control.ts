// The control API under "/__control/", with which a test resets and seeds the state, approves,
// injects faults and reads what the client sent.

import {
  newState,
  type Role,
  type State,
  type User,
  type Workspace,
} from "./state.ts";
import type { Answer } from "./router.ts";
import { now, sha256, text, nextId } from "./common.ts";
import { userView } from "./views.ts";
import { ensurePersonalWorkspace, userFor } from "./auth.ts";

export function controlRoutes(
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
