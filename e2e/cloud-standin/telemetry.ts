// Error prompts, feature usage and client error reports, recorded for the tests to read.

import { fail, route } from "./router.ts";
import { nextId } from "./common.ts";

// Adds this resource's routes to the table.
export function addRoutes(): void {
  route(
    "POST",
    "/v1/telemetry/error-prompts",
    (state, request) => {
      const events = Array.isArray(request.json.events)
        ? request.json.events
        : fail(400, "INVALID_EVENTS", "events expected");
      if (events.length > 50) fail(413, "TOO_MANY_EVENTS", "at most 50 events");
      state.telemetry.errorPrompts.push(...events);
      return { status: 204 };
    },
    true,
  );
  route(
    "POST",
    "/v1/telemetry/feature-usage",
    (state, request) => {
      const events = Array.isArray(request.json.events)
        ? request.json.events
        : fail(400, "INVALID_EVENTS", "events expected");
      if (events.length > 50) fail(413, "TOO_MANY_EVENTS", "at most 50 events");
      state.telemetry.featureUsage.push(...events);
      return { status: 204 };
    },
    true,
  );
  route(
    "POST",
    "/v1/client-error-reports",
    (state, request) => {
      if (request.json.schema !== 1 || typeof request.json.event !== "object")
        fail(400, "INVALID_REPORT", "schema 1 report expected");
      const recent = Array.isArray(request.json.recentRequests)
        ? request.json.recentRequests
        : [];
      if (recent.length > 5)
        fail(400, "INVALID_REPORT", "at most 5 recent requests");
      const reportId = nextId(state, "rep");
      state.reports.push({ reportId, body: request.json });
      return { status: 201, body: { reportId } };
    },
    true,
  );
}
