// A workspace's skills: listings, the catalogue, the sync index, publishing, edits and their media.

import type { Skill, State, Version, Workspace } from "./state.ts";
import { fail, route } from "./router.ts";
import { now, text, nextId } from "./common.ts";
import { skillView, versionView } from "./views.ts";
import { workspaceFor } from "./workspaces.ts";

export function skillFor(
  state: State,
  workspace: Workspace,
  id: string,
): Skill {
  const skill = state.skills.get(id);
  if (
    !skill ||
    skill.workspaceId !== workspace.id ||
    skill.lifecycleStatus === "deleted"
  )
    return fail(404, "NOT_FOUND", "skill not found");
  return skill;
}

export function checkManifest(
  state: State,
  manifest: unknown,
): Version["manifest"] {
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

// The skills of a workspace that were not deleted, in the order they were made.
function liveSkills(state: State, workspace: Workspace): Skill[] {
  return [...state.skills.values()].filter(
    (s) => s.workspaceId === workspace.id && s.lifecycleStatus !== "deleted",
  );
}

function latestVersion(state: State, skill: Skill): Version | undefined {
  return skill.latestVersionId
    ? state.versions.get(skill.latestVersionId)
    : undefined;
}

// Adds this resource's routes to the table.
export function addRoutes(): void {
  route("GET", "/v1/workspaces/:id/skills", (state, request, [id]) => {
    const workspace = workspaceFor(state, request, id!);
    return {
      body: liveSkills(state, workspace).map(skillView),
    };
  });
  route("GET", "/v1/workspaces/:id/skill-catalog", (state, request, [id]) => {
    const workspace = workspaceFor(state, request, id!);
    return {
      body: liveSkills(state, workspace).map((skill) => {
        const latest = latestVersion(state, skill);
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
  route(
    "GET",
    "/v1/workspaces/:id/skills/sync-index",
    (state, request, [id]) => {
      const workspace = workspaceFor(state, request, id!);
      return {
        body: liveSkills(state, workspace).map((skill) => {
          const latest = latestVersion(state, skill);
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
    },
  );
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
        typeof request.json.iconTone === "number"
          ? request.json.iconTone
          : null,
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
}
