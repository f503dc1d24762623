// The import's recognition of a skill from pictures, install prompts and skill trials.

import { randomBytes } from "node:crypto";
import { fail, route } from "./router.ts";
import { text } from "./common.ts";
import { workspaceFor } from "./workspaces.ts";
import { skillFor } from "./skills.ts";

// Adds this resource's routes to the table.
export function addRoutes(): void {
  route("POST", "/v1/skill-import/recognize", (_state, request) => {
    const type = String(request.headers["content-type"] ?? "");
    if (!type.startsWith("multipart/form-data"))
      fail(400, "INVALID_FORM", "images expected as form data");
    const images = (
      request.raw.toString("latin1").match(/name="images"/g) ?? []
    ).length;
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
    return {
      body: { installUrl: `https://quillmere.app/install/v1/${token}` },
    };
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
}
