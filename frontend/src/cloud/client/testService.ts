// A stand-in for the cloud service behind fetch, for unit tests: each test answers requests with
// its own handler and reads back what was sent.

import { vi } from 'vitest';

export interface SentRequest {
  url: string;
  origin: string;
  path: string;
  method: string;
  headers: Headers;
  body: unknown;
  json: unknown;
  signal: AbortSignal | null;
}

export type ServiceHandler = (request: SentRequest) => Response | Promise<Response>;

export const jsonAnswer = (value: unknown, status = 200, headers: Record<string, string> = {}) =>
  new Response(value === undefined ? null : JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json', ...headers } });

export function stubService(handler: ServiceHandler) {
  const sent: SentRequest[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const body = init.body;
    let parsed: unknown = undefined;
    if (typeof body === 'string') {
      try {
        parsed = JSON.parse(body);
      } catch {
        parsed = undefined;
      }
    }
    const request: SentRequest = {
      url: url.href,
      origin: url.origin,
      path: url.pathname + url.search,
      method: init.method ?? 'GET',
      headers: new Headers(init.headers),
      body,
      json: parsed,
      signal: init.signal ?? null,
    };
    sent.push(request);
    if (request.signal?.aborted) throw request.signal.reason ?? new DOMException('aborted', 'AbortError');
    return handler(request);
  });
  vi.stubGlobal('fetch', fetchMock);
  return { sent, fetchMock };
}

// A fetch that never answers until its signal aborts, as a server that accepted the connection
// and went quiet.
export function hangUntilAborted(request: SentRequest): Promise<Response> {
  return new Promise((_, reject) => {
    request.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
  });
}
