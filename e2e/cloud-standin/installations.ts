// Installations of a skill on a device, and their acknowledgements.

import { fail, route } from "./router.ts";
import { now, text, nextId } from "./common.ts";
import { workspaceFor } from "./workspaces.ts";
import { skillFor } from "./skills.ts";

// Adds this resource's routes to the table.
export function addRoutes(): void {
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
      const skill = skillFor(
        state,
        workspaceFor(state, request, id!),
        skillId!,
      );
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
}
