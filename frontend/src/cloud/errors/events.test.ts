import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost, stubIpc } from '../../bridge/testHost';
import { useSettingsStore } from '../../stores';
import {
  classifyFailure,
  diagnosticsSummaryText,
  findClientEvent,
  pathTemplate,
  recentRequestEvents,
  recordClientError,
  recordRequestEvent,
  resetErrorMemoryForTests,
  stackHash,
} from './events';

beforeEach(() => {
  resetErrorMemoryForTests();
  useSettingsStore.setState({ errorReportingEnabled: true, locale: 'zh-CN' });
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Win32');
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeHost();
});

describe('classifying failures', () => {
  it.each([
    [undefined, 'boom', 503, 'server'],
    [undefined, 'boom', 404, 'user'],
    [undefined, 'TypeError: FAILED TO FETCH', undefined, 'network'],
    [undefined, 'The operation was aborted.', undefined, 'network'],
    [undefined, '连接服务器超时', 302, 'network'],
    ['dir-missing', 'dir-missing: /x', undefined, 'local-io'],
    ['manifest.read', 'x', undefined, 'local-io'],
    ['manifestation', 'x', undefined, 'bug'],
    [undefined, 'strange', undefined, 'bug'],
  ])('code %s, text %j, status %s is %s', (code, text, status, category) => {
    expect(classifyFailure(code, new Error(text), status)).toBe(category);
  });

  it('reads the code from the error text and builds the fingerprint', () => {
    const event = recordClientError('dir-missing: /home/u/skill');
    expect(event).toMatchObject({ code: 'dir-missing', category: 'local-io', message: '[redacted]', fingerprint: 'dir-missing|local-io||windows' });
    expect(recordClientError(new Error('odd')).fingerprint).toBe('unknown|bug||windows');
    expect(recordClientError({ status: 503, requestId: 'r1', message: 'x' })).toMatchObject({ httpStatus: 503, requestId: 'r1', category: 'server' });
  });
});

describe('derived values', () => {
  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
  ])('stack hash of %j is %s', (text, hash) => {
    expect(stackHash(text)).toBe(hash);
  });

  it.each([
    ['/v1/workspaces/w1?x=1', '/v1/workspaces/w1'],
    ['/install/v1/abc123', '/install/<token>'.replace('<token>', 'v1/<token>')],
    ['/use/v1/tok/more', '/use/v1/<token>/more'],
    ['/v1/install-prompts/secret', '/v1/install-prompts/<token>'],
    ['/v1/install-prompts', '/v1/install-prompts'],
  ])('path template of %s is %s', (path, template) => {
    expect(pathTemplate(path)).toBe(template);
  });
});

describe('memory and sending', () => {
  it('keeps the 50 newest client events and forgets the evicted one', () => {
    const first = recordClientError(new Error('first'));
    for (let i = 0; i < 50; i += 1) recordClientError(new Error(`n${i}`));
    expect(findClientEvent(first.eventId)).toBeUndefined();
    expect(diagnosticsSummaryText()).toMatch(/^Quillmere v0\.7\.4\nplatform: windows\nlocale: zh-CN\nlast error: unknown @ .+Z\nrequestId: -$/);
  });

  it('records a failed request id once and sends both kinds to the back end only while enabled', async () => {
    installHost();
    const { calls } = stubIpc();
    const outcome = {
      requestId: 'r1',
      method: 'post',
      path: '/v1/x',
      status: 500,
      serverCode: 'INTERNAL_ERROR',
      durationMs: 12.6,
      outcome: 'http_error' as const,
    };
    recordRequestEvent(outcome);
    recordRequestEvent(outcome);
    recordClientError(new Error('x'));
    expect(recentRequestEvents(5)).toEqual([expect.objectContaining({ requestId: 'r1', method: 'POST', durationMs: 13 })]);
    expect(calls.map((c) => c.command)).toEqual(['record_http_event', 'record_client_event']);

    useSettingsStore.setState({ errorReportingEnabled: false });
    recordRequestEvent({ ...outcome, requestId: 'r2' });
    const event = recordClientError(new Error('y'));
    expect(calls).toHaveLength(2);
    expect(findClientEvent(event.eventId)).toBe(event);
    expect(recentRequestEvents(5)).toHaveLength(2);
  });

  it('reports "last error: none" with nothing recorded', () => {
    expect(diagnosticsSummaryText().split('\n').at(-1)).toBe('last error: none');
  });
});
