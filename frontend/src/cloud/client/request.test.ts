import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../../bridge/testHost';
import { useSettingsStore } from '../../stores';
import { recentRequestEvents, resetErrorMemoryForTests } from '../errors/events';
import { detailsSuffix, formatByteSize, localizeErrorCode } from './errorText';
import {
  CloudApiError,
  UpgradeRequiredApiError,
  cloudFetch,
  cloudJson,
  isUpgradeRequiredError,
  resetCloudClientForTests,
  setRotationWaitForTests,
} from './request';
import { resetRuntimeConfigForTests } from './runtimeConfig';
import { jsonAnswer, stubService, type SentRequest } from './testService';
import { resetTokensForTests, setSessionHooks, takeSessionTokens, tokens } from './tokens';

const FUTURE = '2999-01-01T00:00:00Z';
const PAST = '2000-01-01T00:00:00Z';

beforeEach(() => {
  resetTokensForTests();
  resetCloudClientForTests();
  resetRuntimeConfigForTests();
  resetErrorMemoryForTests();
  useSettingsStore.setState({ locale: 'zh-CN' });
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
}

describe('error answers', () => {
  it.each([
    ['/v1/workspaces/w1/members', 'NOT_FOUND', '该空间你已没有权限，或已被删除'],
    ['/v1/workspaces/w1/', undefined, '该空间你已没有权限，或已被删除'],
    ['/v1/workspaces/w1/skills/s1', 'NOT_FOUND', 'skill gone'],
    ['/v1/workspaces/w1/skill-catalog', 'OTHER', 'skill gone'],
  ])('a 404 on %s with code %s shows %s and keeps the sent code', async (path, code, text) => {
    stubService(() => jsonAnswer({ code, message: 'skill gone' }, 404));
    const error = (await failureOf(cloudJson(path))) as CloudApiError;
    expect(error).toBeInstanceOf(CloudApiError);
    expect(error.message).toBe(text);
    expect(error.code).toBe(code);
    expect(error.status).toBe(404);
  });

  it.each([
    [{ code: 'upgrade_required', feature: 'team_members', usage: '7', limit: 10, workspace_id: 'w1' }, true],
    [{ code: 'upgrade_required', feature: 'storage', usage: 7, limit: 10 }, false],
    [{ code: 'upgrade_required', feature: 'devices', usage: 'many', limit: 10 }, false],
  ])('a 402 %j is a quota error: %s', async (body, isQuota) => {
    stubService(() => jsonAnswer(body, 402));
    const error = await failureOf(cloudJson('/v1/workspaces'));
    expect(isUpgradeRequiredError(error)).toBe(isQuota);
    expect((error as { status: number }).status).toBe(402);
    if (isQuota) {
      expect(error).toMatchObject({
        feature: 'team_members',
        usage: 7,
        limit: 10,
        workspaceId: 'w1',
        message: '额度不足，需开通套餐 (team_members: 7/10)',
      });
      expect(error).toBeInstanceOf(UpgradeRequiredApiError);
    }
  });

  it('falls back to the status line when the body is not JSON, and reports the failure', async () => {
    stubService(() => new Response('<html>bad gateway</html>', { status: 502, statusText: 'Bad Gateway' }));
    const error = (await failureOf(cloudJson('/v1/workspaces?x=1', { method: 'get' }))) as CloudApiError;
    expect(error.message).toBe('API 502: Bad Gateway');
    expect(recentRequestEvents(5)).toEqual([expect.objectContaining({ method: 'GET', path: '/v1/workspaces', status: 502, outcome: 'http_error' })]);
    expect(recentRequestEvents(1)[0]?.serverCode).toBeUndefined();
    expect(recentRequestEvents(1)[0]?.requestId).toBe(error.requestId);
  });

  it('reports a send failure as a network error and passes it on', async () => {
    stubService(() => {
      throw new TypeError('Load failed');
    });
    await expect(cloudJson('/v1/workspaces')).rejects.toThrow('Load failed');
    expect(recentRequestEvents(1)[0]).toMatchObject({ outcome: 'network_error', path: '/v1/workspaces' });
    expect(recentRequestEvents(1)[0]?.status).toBeUndefined();
  });
});

describe('error texts', () => {
  it.each([
    ['MANIFEST_TOO_LARGE', { total: 300000000, limit: 268435456 }, '该技能内容大小为 286 MiB，超过 256 MiB 上限，请精简技能内容后重试'],
    ['MANIFEST_TOO_LARGE', { total: 300000000 }, '技能内容体积超过上限，请精简技能内容后重试'],
    ['MANIFEST_TOO_MANY_FILES', { count: 1200, limit: 1000 }, '该技能包含 1200 个文件，超过 1000 个上限，请精简技能内容后重试'],
    [
      'MANIFEST_DISALLOWED_EXTENSIONS',
      { files: ['a.zip'], labels: ['political'] },
      '技能包含无法合规审核的压缩或二进制文件，请解压/移除后重试（a.zip）',
    ],
    [
      'MODERATION_REJECTED',
      { labels: ['political_x', 'violent', 'violent'], files: ['SKILL.md', 'a.md'] },
      '内容未通过合规审核，无法发布或分享（疑似涉政内容、疑似暴力极端内容 / SKILL.md 等 2 个文件）',
    ],
    ['SOMETHING_NEW', {}, 'fallback'],
    [undefined, {}, 'fallback'],
  ])('%s %j in zh-CN', (code, details, text) => {
    expect(localizeErrorCode('zh-CN', code, 'fallback', details)).toBe(text);
  });

  it.each([
    ['en-US', ['odd_label'], ['metadata', 'b', 'c'], ' (odd_label / skill metadata and 2 more files)'],
    ['en-US', [], ['a', 'b'], ' (a and 1 more file)'],
    ['ja-JP', ['religion_x'], ['a', 'b', 'c'], '（宗教的な内容の疑い / a 他 2 件）'],
    ['ko-KR', [], ['a', 'b', 'c'], ' (a 외 2개 파일)'],
    ['zh-CN', [], [], ''],
  ] as const)('details suffix in %s', (locale, labels, files, text) => {
    expect(detailsSuffix(locale, labels, files)).toBe(text);
  });

  it.each([
    [512, '512 B'],
    [1536, '1.5 KiB'],
    [10752, '11 KiB'],
    [3 * 1024 ** 4, '3072 GiB'],
  ])('%s bytes are written %s', (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });
});

describe('headers', () => {
  it('adds JSON type, bearer token and request id before the caller headers, but no JSON type for form data', async () => {
    const { sent } = stubService(() => jsonAnswer({}));
    takeSessionTokens({ accessToken: 'A1', expiresAt: FUTURE, refreshToken: 'R1', user: { id: 'u' } });
    await cloudJson('/v1/workspaces', { headers: { 'X-Request-Id': 'mine' } });
    const form = new FormData();
    form.append('images', new Blob(['x']), 'screenshot.webp');
    await cloudJson('/v1/skill-import/recognize', { method: 'POST', body: form });
    expect(sent[0]?.headers.get('Content-Type')).toBe('application/json');
    expect(sent[0]?.headers.get('Authorization')).toBe('Bearer A1');
    expect(sent[0]?.headers.get('X-Request-Id')).toBe('mine');
    expect(sent[1]?.headers.get('Content-Type')).toBeNull();
    expect(sent[1]?.headers.get('X-Request-Id')).toMatch(/^[0-9a-f-]{36}$/);
  });
});

describe('refresh and replay', () => {
  function serviceWithTokens(options: { refresh?: (request: SentRequest) => Response } = {}) {
    let issued = 0;
    return stubService((request) => {
      if (request.path === '/v1/auth/refresh') {
        if (options.refresh) return options.refresh(request);
        issued += 1;
        return jsonAnswer({ accessToken: `A${issued + 1}`, refreshToken: `R${issued + 1}`, expiresAt: FUTURE, user: { id: 'u' } });
      }
      const auth = request.headers.get('Authorization');
      return auth && auth !== 'Bearer A1' && auth !== 'Bearer expired' ? jsonAnswer({ ok: auth }) : jsonAnswer({ code: 'UNAUTHORIZED' }, 401);
    });
  }

  it('refreshes an expired token once for two requests started together', async () => {
    const { sent } = serviceWithTokens();
    const refreshed = vi.fn();
    setSessionHooks({ onRefreshed: refreshed, onSignedOut: vi.fn() });
    takeSessionTokens({ accessToken: 'expired', expiresAt: PAST, refreshToken: 'R1', user: { id: 'u' } });
    const answers = await Promise.all([cloudJson('/v1/workspaces'), cloudJson('/v1/conflicts')]);
    expect(answers).toEqual([{ ok: 'Bearer A2' }, { ok: 'Bearer A2' }]);
    expect(sent.filter((r) => r.path === '/v1/auth/refresh')).toHaveLength(1);
    expect(sent.find((r) => r.path === '/v1/auth/refresh')?.json).toEqual({ refreshToken: 'R1' });
    expect(refreshed).toHaveBeenCalledTimes(1);
    expect(tokens.refreshToken).toBe('R2');
  });

  it('replays a 401 once with a new request id after loading the kept token', async () => {
    installHost();
    const { sent } = stubService((request) => {
      if (request.url.startsWith('ipc:')) return jsonAnswer('KEPT');
      if (request.path === '/v1/auth/refresh') return jsonAnswer({ accessToken: 'A2', refreshToken: 'R2', expiresAt: FUTURE, user: { id: 'u' } });
      return request.headers.get('Authorization') === 'Bearer A2' ? jsonAnswer({ ok: true }) : jsonAnswer({}, 401);
    });
    takeSessionTokens({ expiresAt: FUTURE, user: { id: 'u' } });
    await expect(cloudJson('/v1/workspaces')).resolves.toEqual({ ok: true });
    const cloud = sent.filter((r) => !r.url.startsWith('ipc:'));
    expect(cloud.map((r) => r.path)).toEqual(['/v1/workspaces', '/v1/auth/refresh', '/v1/workspaces']);
    expect(cloud[0]?.headers.has('Authorization')).toBe(false);
    expect(cloud[1]?.json).toEqual({ refreshToken: 'KEPT' });
    expect(cloud[2]?.headers.get('X-Request-Id')).not.toBe(cloud[0]?.headers.get('X-Request-Id'));
  });

  it('returns a second 401 as the answer without a third request', async () => {
    const { sent } = stubService((request) =>
      request.path === '/v1/auth/refresh'
        ? jsonAnswer({ accessToken: 'A2', refreshToken: 'R2', expiresAt: FUTURE, user: { id: 'u' } })
        : jsonAnswer({}, 401),
    );
    takeSessionTokens({ accessToken: 'A1', expiresAt: FUTURE, refreshToken: 'R1', user: { id: 'u' } });
    expect((await cloudFetch('/v1/workspaces')).status).toBe(401);
    expect(sent.map((r) => r.path)).toEqual(['/v1/workspaces', '/v1/auth/refresh', '/v1/workspaces']);
  });

  it('gives the session up when the refresh is answered with an error, returning the first 401', async () => {
    const signedOut = vi.fn();
    setSessionHooks({ onRefreshed: vi.fn(), onSignedOut: signedOut });
    serviceWithTokens({ refresh: () => jsonAnswer({ code: 'INVALID_REFRESH_TOKEN' }, 401) });
    takeSessionTokens({ accessToken: 'A1', expiresAt: FUTURE, refreshToken: 'R1', user: { id: 'u' } });
    expect((await cloudFetch('/v1/workspaces')).status).toBe(401);
    expect(signedOut).toHaveBeenCalledTimes(1);
    expect(tokens.accessToken).toBeNull();
  });

  it('retries a rejected refresh once with the kept token when another window rotated it', async () => {
    installHost();
    const { sent } = stubService((request) => {
      if (request.url.startsWith('ipc:')) return jsonAnswer('R-rotated');
      if (request.path === '/v1/auth/refresh') {
        return (request.json as { refreshToken: string }).refreshToken === 'R-rotated'
          ? jsonAnswer({ accessToken: 'A2', refreshToken: 'R3', expiresAt: FUTURE, user: { id: 'u' } })
          : jsonAnswer({ code: 'TOKEN_REUSED' }, 401);
      }
      return request.headers.get('Authorization') === 'Bearer A2' ? jsonAnswer({ ok: true }) : jsonAnswer({}, 401);
    });
    takeSessionTokens({ accessToken: 'A1', expiresAt: PAST, refreshToken: 'R-old', user: { id: 'u' } });
    await expect(cloudJson('/v1/workspaces')).resolves.toEqual({ ok: true });
    expect(sent.filter((r) => r.path === '/v1/auth/refresh').map((r) => (r.json as { refreshToken: string }).refreshToken)).toEqual([
      'R-old',
      'R-rotated',
    ]);
  });

  it.each([
    ['waits for the other window to keep the rotated token, then uses it', ['R-old', 'R-old', 'R-old', 'R-rotated'], true],
    ['gives the session up when the kept token never changes within the wait', ['R-old'], false],
  ])('%s', async (_name, keptAnswers, keepsSession) => {
    installHost();
    setRotationWaitForTests(600);
    const signedOut = vi.fn();
    setSessionHooks({ onRefreshed: vi.fn(), onSignedOut: signedOut });
    let loads = 0;
    const { sent } = stubService((request) => {
      if (request.url.startsWith('ipc:')) return jsonAnswer(keptAnswers[Math.min(loads++, keptAnswers.length - 1)]);
      if (request.path === '/v1/auth/refresh') {
        return (request.json as { refreshToken: string }).refreshToken === 'R-rotated'
          ? jsonAnswer({ accessToken: 'A2', refreshToken: 'R3', expiresAt: FUTURE, user: { id: 'u' } })
          : jsonAnswer({ code: 'INVALID_REFRESH_TOKEN' }, 401);
      }
      return request.headers.get('Authorization') === 'Bearer A2' ? jsonAnswer({ ok: true }) : jsonAnswer({}, 401);
    });
    takeSessionTokens({ accessToken: 'A1', expiresAt: FUTURE, refreshToken: 'R-old', user: { id: 'u' } });
    const response = await cloudFetch('/v1/workspaces');
    expect(response.status).toBe(keepsSession ? 200 : 401);
    expect(signedOut).toHaveBeenCalledTimes(keepsSession ? 0 : 1);
    expect(loads).toBeGreaterThan(1);
    const refreshes = sent.filter((r) => r.path === '/v1/auth/refresh').map((r) => (r.json as { refreshToken: string }).refreshToken);
    expect(refreshes).toEqual(keepsSession ? ['R-old', 'R-rotated'] : ['R-old']);
  });

  it('keeps the session when the refresh gets no answer, and fails the request with the network failure', async () => {
    const signedOut = vi.fn();
    setSessionHooks({ onRefreshed: vi.fn(), onSignedOut: signedOut });
    serviceWithTokens({
      refresh: () => {
        throw new TypeError('Failed to fetch');
      },
    });
    takeSessionTokens({ accessToken: 'A1', expiresAt: PAST, refreshToken: 'R1', user: { id: 'u' } });
    await expect(cloudJson('/v1/workspaces')).rejects.toThrow('Failed to fetch');
    expect(signedOut).not.toHaveBeenCalled();
    expect(tokens.refreshToken).toBe('R1');
    expect(tokens.accessToken).toBe('A1');
  });

  it('fails with "No refresh token available" and signs out when an expired session has none', async () => {
    const signedOut = vi.fn();
    setSessionHooks({ onRefreshed: vi.fn(), onSignedOut: signedOut });
    const { sent } = serviceWithTokens();
    takeSessionTokens({ accessToken: 'A1', expiresAt: PAST, refreshToken: '', user: { id: 'u' } });
    await expect(cloudJson('/v1/workspaces')).rejects.toThrow('No refresh token available');
    expect(sent).toHaveLength(0);
    expect(signedOut).toHaveBeenCalledTimes(1);
  });

  it('does not refresh for calls that opt out', async () => {
    const { sent } = serviceWithTokens();
    takeSessionTokens({ accessToken: 'A1', expiresAt: PAST, refreshToken: 'R1', user: { id: 'u' } });
    expect((await cloudFetch('/v1/telemetry/error-prompts', { method: 'POST' }, { autoRefresh: false })).status).toBe(401);
    expect(sent.map((r) => r.path)).toEqual(['/v1/telemetry/error-prompts']);
  });
});
