// The versions of a skill and their review.

import type { Version } from "./state.ts";
import { fail, route } from "./router.ts";
import { now, text, nextId } from "./common.ts";
import { versionView } from "./views.ts";
import { workspaceFor } from "./workspaces.ts";
import { skillFor, checkManifest } from "./skills.ts";

// Adds this resource's routes to the table.
export function addRoutes(): void {
  route(
    "GET",
    "/v1/workspaces/:id/skills/:skill/versions",
    (state, request, [id, skillId]) => {
      const skill = skillFor(
        state,
        workspaceFor(state, request, id!),
        skillId!,
      );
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
      const skill = skillFor(
        state,
        workspaceFor(state, request, id!),
        skillId!,
      );
      const version = state.versions.get(versionId!);
      if (!version || version.skillId !== skill.id)
        fail(404, "NOT_FOUND", "version not found");
      return {
        body: {
          status: version!.moderationStatus,
          labels:
            version!.moderationStatus === "rejected" ? ["customized"] : [],
          retryAfterSeconds: 2,
        },
      };
    },
  );
}
