// Content-addressed blobs and the upload sessions that land a skill's files.

import type { State } from "./state.ts";
import { fail, route } from "./router.ts";
import { sha256, text, nextId } from "./common.ts";
import { workspaceFor } from "./workspaces.ts";
import { checkManifest } from "./skills.ts";

export function spaceBytes(state: State, workspaceId: string): number {
  let total = 0;
  for (const version of state.versions.values()) {
    if (state.skills.get(version.skillId)?.workspaceId === workspaceId)
      total += version.manifest.totalSize;
  }
  return total;
}

// Adds this resource's routes to the table.
export function addRoutes(): void {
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
}
