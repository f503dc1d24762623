// The records as the client reads them.

import type { Skill, State, User, Version, Workspace } from "./state.ts";

export function userView(user: User) {
  return {
    id: user.id,
    username: user.username,
    email: user.email,
    phone: user.phone,
    githubLogin: user.githubLogin,
    avatarUrl: user.avatarUrl,
  };
}

export function workspaceView(workspace: Workspace, userId: string) {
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

export function skillView(skill: Skill) {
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

export function versionView(state: State, version: Version) {
  const author = state.users.get(version.createdByUserId);
  return {
    ...version,
    remoteMode: null,
    createdByDisplayName: author?.username ?? null,
  };
}
