// The stand-in's routes: the request and answer a handler sees, the service's error answer, and
// the table of routes that the server matches in the order they were added.

import type { IncomingMessage } from "node:http";
import type { State } from "./state.ts";

export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: Record<string, unknown>,
  ) {
    super(String(body.message ?? body.code));
  }
}

export const fail = (
  status: number,
  code: string,
  message: string,
  extra: Record<string, unknown> = {},
): never => {
  throw new HttpError(status, { code, message, ...extra });
};

export interface Request {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingMessage["headers"];
  raw: Buffer;
  json: Record<string, unknown>;
  userId: string | null;
}

export interface Answer {
  status?: number;
  body?: unknown;
  bytes?: Buffer;
  contentType?: string;
}

export type Handler = (
  state: State,
  request: Request,
  params: string[],
) => Answer | Promise<Answer>;

export interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
  open?: boolean;
}

export const routes: Route[] = [];
export const route = (
  method: string,
  path: string,
  handler: Handler,
  open = false,
) => {
  const pattern = new RegExp(`^${path.replace(/:[a-z]+/g, "([^/]+)")}$`);
  routes.push({ method, pattern, handler, open });
};
