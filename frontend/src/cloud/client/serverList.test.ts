import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyRuntimeConfigAnswer, resetRuntimeConfigForTests } from './runtimeConfig';
import { ApiServerList, backoffDelayMs } from './serverList';
import { hangUntilAborted, jsonAnswer, stubService } from './testService';

beforeEach(() => resetRuntimeConfigForTests());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('server list', () => {
  it('refuses an empty list', () => {
    expect(() => new ApiServerList([])).toThrow('至少需要配置一个 API 地址');
  });

  it('fails over to the next server and starts there next time', async () => {
    const { sent } = stubService((request) => {
      if (request.origin === 'https://a.test') throw new TypeError('Failed to fetch');
      return jsonAnswer({});
    });
    const servers = new ApiServerList(['https://a.test', 'https://b.test']);
    await servers.fetch('/v1/workspaces');
    await servers.fetch('/v1/workspaces');
    expect(sent.map((r) => r.origin)).toEqual(['https://a.test', 'https://b.test', 'https://b.test']);
  });

  it('passes on the last failure when every server failed', async () => {
    stubService((request) => {
      throw new TypeError(`down ${request.origin}`);
    });
    await expect(new ApiServerList(['https://a.test', 'https://b.test']).fetch('/v1/x')).rejects.toThrow('down https://b.test');
  });

  it('times out an attempt that gets no answer, with the time-out text', async () => {
    vi.useFakeTimers();
    stubService(hangUntilAborted);
    const result = new ApiServerList(['https://a.test']).fetch('/v1/x', {}, { timeoutMs: 1000 });
    const assertion = expect(result).rejects.toThrow('连接服务器超时');
    await vi.advanceTimersByTimeAsync(1000);
    await assertion;
  });

  it('does not cut the reading of a body that outlasts the time-out', async () => {
    vi.useFakeTimers();
    let push: (chunk: string) => void = () => undefined;
    let end: () => void = () => undefined;
    stubService((request) => {
      const stream = new ReadableStream<Uint8Array>({
        start(controller) {
          push = (chunk) => controller.enqueue(new TextEncoder().encode(chunk));
          end = () => controller.close();
          request.signal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return new Response(stream, { status: 200 });
    });
    const response = await new ApiServerList(['https://a.test']).fetch('/v1/blobs/x', {}, { timeoutMs: 1000 });
    const text = response.text();
    push('first ');
    await vi.advanceTimersByTimeAsync(5000);
    push('second');
    end();
    await expect(text).resolves.toBe('first second');
  });

  it('forwards the caller abort unchanged', async () => {
    stubService(hangUntilAborted);
    const controller = new AbortController();
    const result = new ApiServerList(['https://a.test', 'https://b.test']).fetch('/v1/x', { signal: controller.signal });
    const reason = new Error('user left');
    controller.abort(reason);
    await expect(result).rejects.toBe(reason);
  });
});

describe('blob back-off', () => {
  it.each([
    [0, '120', 500, 30000],
    [0, null, 500, 500],
    [2, null, 500, 2000],
    [1, '3', 500, 3000],
    [10, null, 500, 30000],
    [0, 'Thu, 01 Jan 1970 00:00:00 GMT', 500, 500],
  ])('after %s retries with Retry-After %s and base %s waits %s ms', (retries, header, base, expected) => {
    expect(backoffDelayMs(retries, header, base)).toBe(expected);
  });

  it('retries a 429 on a blob path after the wait, on the same server', async () => {
    vi.useFakeTimers();
    let calls = 0;
    const { sent } = stubService(() => {
      calls += 1;
      return calls === 1 ? new Response('', { status: 429, headers: { 'Retry-After': '120' } }) : jsonAnswer({});
    });
    const result = new ApiServerList(['https://a.test', 'https://b.test']).fetch('/v1/blobs/abc');
    await vi.advanceTimersByTimeAsync(29999);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect((await result).status).toBe(200);
    expect(sent.map((r) => r.origin)).toEqual(['https://a.test', 'https://a.test']);
  });

  it.each([
    ['no retries allowed on a blob path', '/v1/blobs/abc', 0],
    ['a non-blob path', '/v1/workspaces', 3],
  ])('returns a 429 at once for %s', async (_, path, maxRetries) => {
    applyRuntimeConfigAnswer({ active: true, config: { rateLimitMaxRetries: maxRetries }, version: 1 });
    const { sent } = stubService(() => new Response('', { status: 429 }));
    expect((await new ApiServerList(['https://a.test']).fetch(path)).status).toBe(429);
    expect(sent).toHaveLength(1);
  });

  it('fails with "aborted" when the caller aborts during the wait', async () => {
    vi.useFakeTimers();
    stubService(() => new Response('', { status: 503 }));
    const controller = new AbortController();
    const result = new ApiServerList(['https://a.test']).fetch('/v1/blobs/abc', { signal: controller.signal });
    const assertion = expect(result).rejects.toThrow('aborted');
    await vi.advanceTimersByTimeAsync(100);
    controller.abort();
    await assertion;
  });
});
