// Workspaces and their members, roles, subscription and ownership.

import type { Role, State, Workspace } from "./state.ts";
import { HttpError, fail, type Request, route } from "./router.ts";
import { ROLE_RANK, UPGRADE, now, text, nextId } from "./common.ts";
import { workspaceView } from "./views.ts";
import { spaceBytes } from "./blobs.ts";

export function workspaceFor(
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

// Adds this resource's routes to the table.
export function addRoutes(): void {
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
}
