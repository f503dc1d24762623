// Sync conflicts and their resolution.

import { fail, route } from "./router.ts";
import { text } from "./common.ts";

// Adds this resource's routes to the table.
export function addRoutes(): void {
  route("GET", "/v1/conflicts", (state, request) => ({
    body: [...state.conflicts.values()]
      .filter((c) => c.userId === request.userId)
      .map(({ id, status, skillId, localHash, remoteHash }) => ({
        id,
        status,
        skillId,
        localHash,
        remoteHash,
      })),
  }));
  route("POST", "/v1/conflicts/:id/resolve", (state, request, [id]) => {
    const conflict = state.conflicts.get(id!);
    if (!conflict || conflict.userId !== request.userId)
      fail(404, "NOT_FOUND", "conflict not found");
    if (!["keep_local", "keep_remote"].includes(text(request.json.resolution)))
      fail(400, "INVALID_RESOLUTION", "unknown resolution");
    conflict!.status = "resolved";
    return { status: 204 };
  });
}
