// Sends one request to the first of the service's origins that answers. The origin that answered
// last is tried first next time. Blob paths are retried with back-off when the service says it is
// busy (429/503), since uploads and installs send many of them in a burst.

import { getRuntimeConfig } from './runtimeConfig';

export const TIMEOUT_TEXT = '连接服务器超时';
export const ALL_SERVERS_FAILED_TEXT = '所有服务器地址均无法连接';
const NO_SERVER_TEXT = '至少需要配置一个 API 地址';
const MAX_WAIT_MS = 30000;

export interface ServerFetchOptions {
  timeoutMs?: number;
}

function isRawBytes(body: unknown): boolean {
  return body instanceof ArrayBuffer || ArrayBuffer.isView(body);
}

function abortFailure(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('aborted', 'AbortError');
}

// Seconds, or an HTTP date counted from now; never negative.
export function retryAfterMs(header: string | null, now: number = Date.now()): number {
  if (header === null || header.trim() === '') return 0;
  const seconds = Number(header.trim());
  if (Number.isFinite(seconds)) return Math.max(0, seconds * 1000);
  const date = Date.parse(header);
  return Number.isNaN(date) ? 0 : Math.max(0, date - now);
}

export function backoffDelayMs(retriesMade: number, retryAfter: string | null, baseDelayMs: number, now?: number): number {
  const backoff = Math.min(baseDelayMs * 2 ** retriesMade, MAX_WAIT_MS);
  const server = Math.min(retryAfterMs(retryAfter, now), MAX_WAIT_MS);
  return Math.min(Math.max(backoff, server), MAX_WAIT_MS);
}

function waitOrAbort(ms: number, signal: AbortSignal | null | undefined): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(new Error('aborted'));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(new Error('aborted'));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

export class ApiServerList {
  readonly baseUrls: readonly string[];
  preferredIndex = 0;

  constructor(baseUrls: readonly string[]) {
    if (baseUrls.length === 0) throw new Error(NO_SERVER_TEXT);
    this.baseUrls = baseUrls;
  }

  // One attempt with its own time-out. The time-out covers the wait for the answer's head only:
  // once fetch has resolved the timer is cleared, so reading a large body is never cut short.
  private async attempt(url: string, init: RequestInit, timeoutMs: number): Promise<Response> {
    const callerSignal = init.signal ?? null;
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, timeoutMs);
    const forward = () => controller.abort(callerSignal?.reason);
    if (callerSignal?.aborted) forward();
    else callerSignal?.addEventListener('abort', forward, { once: true });
    try {
      return await fetch(url, { ...init, signal: controller.signal });
    } catch (error) {
      if (callerSignal?.aborted) throw abortFailure(callerSignal);
      if (timedOut) throw new Error(TIMEOUT_TEXT, { cause: error });
      throw error;
    } finally {
      clearTimeout(timer);
      callerSignal?.removeEventListener('abort', forward);
    }
  }

  async fetch(path: string, init: RequestInit = {}, options: ServerFetchOptions = {}): Promise<Response> {
    const config = getRuntimeConfig();
    const timeoutMs = options.timeoutMs ?? (isRawBytes(init.body) ? config.uploadTimeoutMs : config.requestTimeoutMs);
    const isBlob = path.startsWith('/v1/blobs/');
    const signal = init.signal ?? null;
    const count = this.baseUrls.length;
    let lastFailure: unknown = undefined;
    let haveFailure = false;
    let retries = 0;

    for (let k = 0; k < count; k += 1) {
      const index = (this.preferredIndex + k) % count;
      const url = `${this.baseUrls[index]}${path}`;
      try {
        let response = await this.attempt(url, init, timeoutMs);
        while (isBlob && (response.status === 429 || response.status === 503) && retries < config.rateLimitMaxRetries && !signal?.aborted) {
          const delay = backoffDelayMs(retries, response.headers.get('Retry-After'), config.rateLimitBaseDelayMs);
          retries += 1;
          await response.body?.cancel().catch(() => undefined);
          await waitOrAbort(delay, signal);
          response = await this.attempt(url, init, timeoutMs);
        }
        this.preferredIndex = index;
        return response;
      } catch (error) {
        lastFailure = error;
        haveFailure = true;
        if (signal?.aborted) throw error;
      }
    }
    if (haveFailure) throw lastFailure;
    throw new Error(ALL_SERVERS_FAILED_TEXT);
  }
}
