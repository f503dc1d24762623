// The runtime configuration, the service phase and the system assets; open to every caller.

import { fail, route } from "./router.ts";

// Adds this resource's routes to the table.
export function addRoutes(): void {
  route(
    "GET",
    "/v1/client/runtime-config",
    (state) => ({ body: state.runtimeConfig }),
    true,
  );
  route("GET", "/v1/system/phase", (state) => ({ body: state.phase }), true);
  route("GET", "/v1/system-assets", (state, request) => ({
    body: [...state.assets.values()]
      .filter((asset) => asset.type === request.query.get("type"))
      .map(({ id, key, blobRef }) => ({ id, key, blobRef })),
  }));
  route("GET", "/v1/system-assets/:id/content", (state, _request, [id]) => {
    const asset =
      state.assets.get(id!) ?? fail(404, "NOT_FOUND", "asset not found");
    return { bytes: asset.bytes, contentType: asset.contentType };
  });
}
