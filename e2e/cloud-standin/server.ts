// A stand-in for the maker's cloud service, for the end-to-end tests: Node's http module, state in
// memory, the calls the desktop client makes, and a loopback control API under "/__control/" with
// which a test resets, seeds, approves, injects faults and reads what the client sent. Each
// resource's routes live in a module of their own (auth.ts, workspaces.ts, skills.ts, ...); this
// one adds them to the table in a fixed order and serves it.

import {
  createServer,
  type IncomingMessage,
  type Server,
  type ServerResponse,
} from "node:http";
import type { AddressInfo } from "node:net";
import { newState, type State } from "./state.ts";
import { HttpError, fail, routes } from "./router.ts";
import { now } from "./common.ts";
import { controlRoutes } from "./control.ts";
import { addRoutes as systemRoutes } from "./system.ts";
import { addRoutes as authRoutes, bearerUser } from "./auth.ts";
import { addRoutes as devicesRoutes } from "./devices.ts";
import { addRoutes as workspacesRoutes } from "./workspaces.ts";
import { addRoutes as invitesRoutes } from "./invites.ts";
import { addRoutes as skillsRoutes } from "./skills.ts";
import { addRoutes as versionsRoutes } from "./versions.ts";
import { addRoutes as installationsRoutes } from "./installations.ts";
import { addRoutes as blobsRoutes } from "./blobs.ts";
import { addRoutes as conflictsRoutes } from "./conflicts.ts";
import { addRoutes as skillImportRoutes } from "./skill-import.ts";
import { addRoutes as telemetryRoutes } from "./telemetry.ts";

export const APP_ORIGIN = "quillmere://localhost";
const MAX_BODY = 128 * 1024 * 1024;

// The routes in the order they are matched.
systemRoutes();
authRoutes();
devicesRoutes();
workspacesRoutes();
invitesRoutes();
skillsRoutes();
versionsRoutes();
installationsRoutes();
blobsRoutes();
conflictsRoutes();
skillImportRoutes();
telemetryRoutes();

// ---------------------------------------------------------------------------
// HTTP

function corsHeaders(
  origin: string | undefined,
  allowed: readonly string[],
): Record<string, string> {
  if (!origin || !allowed.includes(origin)) return {};
  return {
    "Access-Control-Allow-Origin": origin,
    Vary: "Origin",
    "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    "Access-Control-Allow-Headers":
      "Content-Type, Authorization, X-Request-Id, X-Client-Version, x-orvane-review",
    "Access-Control-Max-Age": "600",
  };
}

function readBody(request: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    request.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(
          new HttpError(413, {
            code: "PAYLOAD_TOO_LARGE",
            message: "body too large",
          }),
        );
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on("end", () => resolve(Buffer.concat(chunks)));
    request.on("error", reject);
  });
}

function parseJson(
  raw: Buffer,
  contentType: string | undefined,
): Record<string, unknown> {
  if (raw.length === 0 || !String(contentType ?? "").includes("json"))
    return {};
  try {
    const value = JSON.parse(raw.toString("utf8")) as unknown;
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    throw new HttpError(400, {
      code: "INVALID_JSON",
      message: "body is not JSON",
    });
  }
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export interface StandInOptions {
  host?: string;
  port?: number;
  allowedOrigins?: string[];
}

export interface StandIn {
  url: string;
  state: State;
  server: Server;
  close(): Promise<void>;
}

export async function startCloudStandIn(
  options: StandInOptions = {},
): Promise<StandIn> {
  const state = newState();
  const allowed = options.allowedOrigins ?? [APP_ORIGIN];

  const server = createServer(
    (incoming: IncomingMessage, outgoing: ServerResponse) => {
      void handle(incoming, outgoing);
    },
  );

  async function handle(incoming: IncomingMessage, outgoing: ServerResponse) {
    const url = new URL(incoming.url ?? "/", "http://stand-in");
    const method = (incoming.method ?? "GET").toUpperCase();
    const cors = corsHeaders(incoming.headers.origin, allowed);
    const send = (
      status: number,
      body?: unknown,
      bytes?: Buffer,
      contentType = "application/json",
    ) => {
      const payload =
        bytes ??
        (body === undefined || status === 204
          ? undefined
          : Buffer.from(JSON.stringify(body)));
      outgoing.writeHead(status, {
        ...cors,
        ...(payload
          ? {
              "Content-Type": contentType,
              "Content-Length": String(payload.length),
            }
          : {}),
      });
      outgoing.end(payload);
    };

    if (method === "OPTIONS") {
      send(204);
      return;
    }

    let raw: Buffer;
    try {
      raw = await readBody(incoming);
    } catch (error) {
      if (error instanceof HttpError) send(error.status, error.body);
      return;
    }

    if (url.pathname.startsWith("/__control/")) {
      const remote = incoming.socket.remoteAddress ?? "";
      if (!["127.0.0.1", "::1", "::ffff:127.0.0.1"].includes(remote)) {
        send(403, {
          code: "FORBIDDEN",
          message: "control API is loopback only",
        });
        return;
      }
      try {
        const answer = controlRoutes(
          state,
          method,
          url.pathname,
          parseJson(raw, "application/json"),
        );
        if (!answer)
          send(404, { code: "NOT_FOUND", message: "unknown control call" });
        else send(answer.status ?? 200, answer.body);
      } catch (error) {
        send(400, { code: "BAD_CONTROL_CALL", message: String(error) });
      }
      return;
    }

    const logEntry = {
      at: now(),
      method,
      path: url.pathname + url.search,
      status: 0,
      authorized: false,
      requestId:
        typeof incoming.headers["x-request-id"] === "string"
          ? incoming.headers["x-request-id"]
          : null,
      body: null as unknown,
    };
    state.log.push(logEntry);

    const fault = state.faults.find(
      (f) =>
        (!f.method || f.method === method) &&
        f.path === url.pathname &&
        f.times > 0,
    );
    if (fault) {
      fault.times -= 1;
      if (fault.delayMs) await sleep(fault.delayMs);
      if (fault.drop) {
        logEntry.status = -1;
        incoming.socket.destroy();
        return;
      }
      if (fault.status !== undefined) {
        logEntry.status = fault.status;
        send(
          fault.status,
          fault.body ?? {
            code: "INJECTED_FAULT",
            message: "injected by the control API",
          },
        );
        return;
      }
    }

    try {
      const json = parseJson(raw, incoming.headers["content-type"]);
      logEntry.body =
        raw.length > 0 &&
        String(incoming.headers["content-type"] ?? "").includes("json")
          ? json
          : raw.length > 0
            ? `<${raw.length} bytes>`
            : null;
      const match = routes
        .map((r) => ({
          r,
          m: r.method === method ? r.pattern.exec(url.pathname) : null,
        }))
        .find((x) => x.m);
      if (!match)
        fail(404, "NOT_FOUND", `no route for ${method} ${url.pathname}`);
      const userId = bearerUser(state, incoming.headers.authorization);
      logEntry.authorized = userId !== null;
      if (!match!.r.open && !userId)
        fail(401, "UNAUTHORIZED", "access token missing or expired");
      const params = match!.m!.slice(1).map((p) => decodeURIComponent(p));
      const answer = await match!.r.handler(
        state,
        {
          method,
          path: url.pathname,
          query: url.searchParams,
          headers: incoming.headers,
          raw,
          json,
          userId,
        },
        params,
      );
      const status = answer.status ?? 200;
      logEntry.status = status;
      send(status, answer.body, answer.bytes, answer.contentType);
    } catch (error) {
      if (error instanceof HttpError) {
        logEntry.status = error.status;
        send(error.status, error.body);
      } else {
        logEntry.status = 500;
        send(500, { code: "INTERNAL_ERROR", message: String(error) });
      }
    }
  }

  await new Promise<void>((resolve) =>
    server.listen(options.port ?? 0, options.host ?? "127.0.0.1", resolve),
  );
  const address = server.address() as AddressInfo;
  return {
    url: `http://${options.host ?? "127.0.0.1"}:${address.port}`,
    state,
    server,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
