// The devices a user registers, their heartbeats and the agent tools they report.

import { fail, route } from "./router.ts";
import { now, text } from "./common.ts";

// Adds this resource's routes to the table.
export function addRoutes(): void {
  route("POST", "/v1/devices/register", (state, request) => {
    const deviceId = text(request.json.deviceId);
    const existing = state.devices.get(deviceId);
    if (!deviceId || (existing && existing.userId !== request.userId))
      fail(404, "NOT_FOUND", "device id refused");
    state.devices.set(deviceId, {
      userId: request.userId!,
      name: text(request.json.name),
      os: text(request.json.os),
      clientVersion: text(request.json.clientVersion),
      lastSeenAt: now(),
      agents: existing?.agents ?? new Map(),
    });
    return { status: 204 };
  });
  route("POST", "/v1/devices/:id/heartbeat", (state, request, [id]) => {
    const device = state.devices.get(id!);
    if (!device || device.userId !== request.userId)
      fail(404, "NOT_FOUND", "unknown device");
    device!.lastSeenAt = now();
    return { status: 204 };
  });
  route("POST", "/v1/devices/:id/agent-tools", (state, request, [id]) => {
    const device = state.devices.get(id!);
    if (!device || device.userId !== request.userId)
      fail(404, "NOT_FOUND", "unknown device");
    device!.agents.set(text(request.json.instanceId), request.json);
    return { status: 204 };
  });
}
