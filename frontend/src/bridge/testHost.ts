// Test stand-ins for the desktop host: the object its start-up script
// injects, and the `ipc:` endpoint behind fetch.

import { vi } from 'vitest';

export function installHost(overrides: Partial<QuillmereHostInfo> = {}): QuillmereHostInfo {
  // The same queue-or-hand-over logic as the host's injected script.
  const host: QuillmereHostInfo = {
    windowLabel: 'main',
    desktop: true,
    pending: [],
    onEvent: null,
    deliver(event, payload) {
      if (this.onEvent) this.onEvent(event, payload);
      else this.pending.push([event, payload]);
    },
    ...overrides,
  };
  globalThis.__QUILLMERE__ = host;
  return host;
}

export function removeHost(): void {
  delete (globalThis as { __QUILLMERE__?: unknown }).__QUILLMERE__;
}

export interface IpcCall {
  url: string;
  command: string;
  method: string | undefined;
  contentType: string | null;
  rawBody: unknown;
  // The parsed JSON argument object; undefined for a byte body.
  args: Record<string, unknown> | undefined;
}

export type IpcAnswer = (call: IpcCall) => Response | Promise<Response>;

export const answerJson =
  (value: unknown, status = 200): IpcAnswer =>
  () =>
    new Response(JSON.stringify(value), { status });

// A JSON argument body arrives as text, or as its UTF-8 bytes when it holds
// byte lists; a byte body has no arguments.
export function argsOf(body: unknown, contentType: string | null): Record<string, unknown> | undefined {
  if (typeof body === 'string') return JSON.parse(body) as Record<string, unknown>;
  if (contentType === 'application/json' && body instanceof Uint8Array) return JSON.parse(new TextDecoder().decode(body)) as Record<string, unknown>;
  return undefined;
}

// Replaces fetch with a recorder that answers every call through `answer`
// (by default JSON null, what a command without a result answers).
export function stubIpc(answer: IpcAnswer = answerJson(null)) {
  const calls: IpcCall[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const body = init?.body;
    const call: IpcCall = {
      url,
      command: decodeURIComponent(url.replace(/^ipc:\/\/localhost\//, '').replace(/\?.*$/, '')),
      method: init?.method,
      contentType: new Headers(init?.headers).get('Content-Type'),
      rawBody: body,
      args: argsOf(body, new Headers(init?.headers).get('Content-Type')),
    };
    calls.push(call);
    return answer(call);
  });
  vi.stubGlobal('fetch', fetchMock);
  return { calls, fetchMock };
}

// Lets timers queued with a zero delay run.
export const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
