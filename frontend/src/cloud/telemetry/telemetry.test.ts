import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../../bridge/testHost';
import { resetCloudClientForTests } from '../client/request';
import { jsonAnswer, stubService } from '../client/testService';
import { recordErrorPrompt, resetErrorPromptGroupingForTests, slug } from './errorPrompts';
import { TelemetryQueue } from './queue';

const queueKey = 'test.queue';
const event = (id: number) => ({ event_id: `e${id}` });

beforeEach(() => {
  installHost();
  resetCloudClientForTests();
  resetErrorPromptGroupingForTests();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('telemetry queue', () => {
  it('flushes the twentieth event together with the nineteen before it in one request', async () => {
    const { sent } = stubService(() => new Response(null, { status: 204 }));
    const queue = new TelemetryQueue(queueKey, '/v1/telemetry/feature-usage');
    localStorage.setItem(queueKey, JSON.stringify(Array.from({ length: 19 }, (_, i) => event(i))));
    queue.enqueue(event(19));
    await vi.waitFor(() => expect(queue.size()).toBe(0));
    expect(sent).toHaveLength(1);
    expect((sent[0]?.json as { events: unknown[] }).events).toHaveLength(20);
    expect(sent[0]?.headers.get('x-client-version')).toBe('0.7.4');
  });

  it('keeps the newest 500 while the service is unreachable', async () => {
    stubService(() => {
      throw new TypeError('Failed to fetch');
    });
    const queue = new TelemetryQueue(queueKey, '/v1/telemetry/feature-usage');
    for (let i = 0; i < 600; i += 1) queue.enqueue(event(i));
    await queue.flush();
    const kept = queue.read();
    expect(kept).toHaveLength(500);
    expect(kept[0]?.event_id).toBe('e100');
    expect(kept.at(-1)?.event_id).toBe('e599');
  });

  it('sends in batches of 50 and keeps events queued while a batch was in flight', async () => {
    const queue = new TelemetryQueue(queueKey, '/v1/telemetry/feature-usage');
    localStorage.setItem(queueKey, JSON.stringify(Array.from({ length: 60 }, (_, i) => event(i))));
    const { sent } = stubService(() => {
      if (sent.length === 1) localStorage.setItem(queueKey, JSON.stringify([...queue.read(), event(999)]));
      return new Response(null, { status: 204 });
    });
    await queue.flush();
    expect(sent.map((r) => (r.json as { events: unknown[] }).events.length)).toEqual([50, 11]);
    expect(queue.size()).toBe(0);
  });

  it('reads anything that is not an array as an empty queue', () => {
    localStorage.setItem(queueKey, '{"event_id":"x"}');
    expect(new TelemetryQueue(queueKey, '/v1/telemetry/feature-usage').size()).toBe(0);
  });
});

describe('error prompt records', () => {
  it.each([
    ['Team Settings!', 32, 'team-settings'],
    ['  --a__b--  ', 32, 'a-b'],
    ['!!!', 32, 'unknown'],
    [undefined, 64, 'unknown'],
    ['x'.repeat(70), 64, 'x'.repeat(64)],
  ])('slug of %j (max %s) is %s', (text, max, expected) => {
    expect(slug(text, max)).toBe(expected);
  });

  it('groups 60 repeats within a minute into one event of 50 occurrences', () => {
    stubService(() => jsonAnswer(null, 500));
    const queue = new TelemetryQueue(queueKey, '/v1/telemetry/error-prompts');
    const start = Date.parse('2026-01-01T00:00:00Z');
    for (let i = 0; i < 60; i += 1)
      recordErrorPrompt({ flow: 'Team Settings!', code: 'x', category: 'server', httpStatus: 503 }, queue, start + i * 500);
    expect(queue.read()).toEqual([expect.objectContaining({ flow: 'team-settings', occurrences: 50, http_status: 503, surface: 'toast' })]);
  });

  it('starts a new event when the window has passed or the earlier one was already sent', () => {
    const queue = new TelemetryQueue(queueKey, '/v1/telemetry/error-prompts');
    const start = Date.parse('2026-01-01T00:00:00Z');
    recordErrorPrompt({ flow: 'a' }, queue, start);
    recordErrorPrompt({ flow: 'a' }, queue, start + 60000);
    expect(queue.read().map((e) => e.occurrences)).toEqual([1, 1]);
    localStorage.removeItem(queueKey);
    recordErrorPrompt({ flow: 'a' }, queue, start + 60001);
    expect(queue.read().map((e) => e.occurrences)).toEqual([1]);
  });

  it('drops a status outside 0 to 599 and records nothing outside the desktop', () => {
    const queue = new TelemetryQueue(queueKey, '/v1/telemetry/error-prompts');
    recordErrorPrompt({ httpStatus: 700 }, queue);
    expect(queue.read()[0]).not.toHaveProperty('http_status');
    removeHost();
    resetErrorPromptGroupingForTests();
    recordErrorPrompt({ flow: 'other' }, queue);
    expect(queue.size()).toBe(1);
  });
});
