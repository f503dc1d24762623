// Invitations to a workspace: the invite link, invite codes and joining by code.

import { randomBytes } from "node:crypto";
import type { Role, State } from "./state.ts";
import { HttpError, fail, route } from "./router.ts";
import { UPGRADE, now, text, nextId } from "./common.ts";
import { workspaceView } from "./views.ts";
import { workspaceFor } from "./workspaces.ts";

export const INVITE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

export function inviteCode(state: State): string {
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

// Adds this resource's routes to the table.
export function addRoutes(): void {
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
}
