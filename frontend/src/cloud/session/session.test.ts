import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../../bridge/testHost';
import { useNavigationStore } from '../../stores';
import { cloudFetch, cloudJson, resetCloudClientForTests, setRotationWaitForTests } from '../client/request';
import { jsonAnswer, stubService, type SentRequest } from '../client/testService';
import { resetTokensForTests, tokens } from '../client/tokens';
import { AUTH_KEY, useAuthStore } from './authStore';
import { completeSignIn, installSessionHooks, restoreRefreshToken, signOut } from './session';

const FUTURE = '2999-01-01T00:00:00Z';

// A desktop host whose kept refresh token lives in `kept`, and a cloud service behind fetch.
function desktopWithService(cloud: (request: SentRequest) => Response, kept: { token: string | null } = { token: null }) {
  installHost();
  const service = stubService((request) => {
    if (!request.url.startsWith('ipc:')) return cloud(request);
    const command = decodeURIComponent(request.url.replace('ipc://localhost/', ''));
    if (command === 'store_refresh_token') kept.token = (request.json as { token: string }).token;
    if (command === 'delete_refresh_token') kept.token = null;
    return jsonAnswer(command === 'load_refresh_token' ? kept.token : null);
  });
  const ipc = () => service.sent.filter((r) => r.url.startsWith('ipc:')).map((r) => r.url.replace('ipc://localhost/', ''));
  const cloudCalls = () => service.sent.filter((r) => !r.url.startsWith('ipc:'));
  return { kept, ipc, cloudCalls };
}

beforeEach(() => {
  resetTokensForTests();
  resetCloudClientForTests();
  // The session module installs its hooks on import; the reset above removed them.
  installSessionHooks();
  useAuthStore.setState({ session: null });
  localStorage.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

function freshSession() {
  return { useAuthStore, completeSignIn, restoreRefreshToken, signOut };
}

describe('signing in', () => {
  it('keeps the refresh token, names a user without a name, and persists no token', async () => {
    const { kept, cloudCalls } = desktopWithService((request) =>
      request.path === '/v1/auth/me/username'
        ? jsonAnswer({ id: 'u1', username: (request.json as { username: string }).username, phone: '+8613800138000' })
        : jsonAnswer({}, 500),
    );
    const { completeSignIn: signIn, useAuthStore: store } = freshSession();
    await signIn({ accessToken: 'A1', refreshToken: 'R1', expiresAt: FUTURE, user: { id: 'u1', phone: '+8613800138000' } });
    expect(kept.token).toBe('R1');
    expect(cloudCalls()[0]?.json).toEqual({ username: '用户8000' });
    expect(cloudCalls()[0]?.headers.get('Authorization')).toBe('Bearer A1');
    expect(store.getState().session?.user.username).toBe('用户8000');
    const persisted = localStorage.getItem(AUTH_KEY) ?? '';
    expect(persisted).toContain('用户8000');
    expect(persisted).not.toContain('A1');
    expect(persisted).not.toContain('R1');
  });

  it('fails the sign-in when the token cannot be kept', async () => {
    installHost();
    stubService((request) => (request.url.includes('store_refresh_token') ? new Response('keyring locked', { status: 500 }) : jsonAnswer(null)));
    await expect(completeSignIn({ accessToken: 'A1', refreshToken: 'R1', expiresAt: FUTURE, user: { id: 'u1', username: 'x' } })).rejects.toBe(
      'keyring locked',
    );
    expect(useAuthStore.getState().session).toBeNull();
  });

  it('ignores a failed name change', async () => {
    desktopWithService(() => jsonAnswer({ code: 'INTERNAL_ERROR' }, 500));
    const { completeSignIn: signIn, useAuthStore: store } = freshSession();
    await signIn({ accessToken: 'A1', refreshToken: 'R1', expiresAt: FUTURE, user: { id: 'u1', githubLogin: 'octo' } });
    expect(store.getState().session?.user.githubLogin).toBe('octo');
  });
});

describe('after a restart', () => {
  it('reads a stored record without tokens, drops an old refresh token, and joins the kept one', async () => {
    localStorage.setItem(
      AUTH_KEY,
      JSON.stringify({ state: { session: { refreshToken: 'OLD', expiresAt: FUTURE, user: { id: 'u1' } } }, version: 1 }),
    );
    const { kept } = desktopWithService(() => jsonAnswer({}), { token: 'KEPT' });
    const { useAuthStore: store, restoreRefreshToken: restore } = freshSession();
    await store.persist.rehydrate();
    expect(store.getState().session).toEqual({ expiresAt: FUTURE, user: { id: 'u1' } });
    await restore();
    expect(store.getState().session?.refreshToken).toBe(kept.token);
    expect(localStorage.getItem(AUTH_KEY)).not.toContain('KEPT');
  });

  it('sends the first request without authorisation, refreshes on its 401 and replays it', async () => {
    localStorage.setItem(AUTH_KEY, JSON.stringify({ state: { session: { expiresAt: FUTURE, user: { id: 'u1', username: 'n' } } }, version: 2 }));
    const { kept, cloudCalls } = desktopWithService(
      (request) => {
        if (request.path === '/v1/auth/refresh')
          return jsonAnswer({ accessToken: 'A2', refreshToken: 'R2', expiresAt: FUTURE, user: { id: 'u1', username: 'n' } });
        return request.headers.get('Authorization') === 'Bearer A2' ? jsonAnswer([]) : jsonAnswer({ code: 'UNAUTHORIZED' }, 401);
      },
      { token: 'R1' },
    );
    const { useAuthStore: store } = freshSession();
    await store.persist.rehydrate();
    await expect(cloudJson('/v1/workspaces')).resolves.toEqual([]);
    expect(cloudCalls().map((r) => `${r.method} ${r.path} ${r.headers.get('Authorization') ?? '-'}`)).toEqual([
      'GET /v1/workspaces -',
      'POST /v1/auth/refresh -',
      'GET /v1/workspaces Bearer A2',
    ]);
    expect(kept.token).toBe('R2');
    expect(store.getState().session?.user.id).toBe('u1');
  });
});

describe('signing out', () => {
  it('revokes, forgets the kept token and goes to the personal space, even offline', async () => {
    const { kept, ipc, cloudCalls } = desktopWithService(
      () => {
        throw new TypeError('Failed to fetch');
      },
      { token: 'R1' },
    );
    const { useAuthStore: store, signOut: out } = freshSession();
    store.getState().setSession({ accessToken: 'A1', refreshToken: 'R1', expiresAt: FUTURE, user: { id: 'u1' } });
    useNavigationStore.getState().navigate({ page: 'settings' });
    out();
    await vi.waitFor(() => expect(kept.token).toBeNull());
    expect(store.getState().session).toBeNull();
    expect(tokens.accessToken).toBeNull();
    expect(ipc()).toContain('delete_refresh_token');
    expect(cloudCalls()[0]).toMatchObject({ path: '/v1/auth/revoke', json: { refreshToken: 'R1' } });
    expect(useNavigationStore.getState().route.page).toBe('personal-skills');
  });

  it('also revokes the kept token when the other window rotated it after this one refreshed', async () => {
    const { kept, cloudCalls } = desktopWithService(() => new Response(null, { status: 204 }), { token: 'R3' });
    const { useAuthStore: store, signOut: out } = freshSession();
    store.getState().setSession({ accessToken: 'A1', refreshToken: 'R2', expiresAt: FUTURE, user: { id: 'u1' } });
    out();
    await vi.waitFor(() => expect(cloudCalls().filter((r) => r.path === '/v1/auth/revoke')).toHaveLength(2));
    expect(
      cloudCalls()
        .filter((r) => r.path === '/v1/auth/revoke')
        .map((r) => (r.json as { refreshToken: string }).refreshToken)
        .sort(),
    ).toEqual(['R2', 'R3']);
    expect(kept.token).toBeNull();
  });

  it('leaves the kept token alone in the quick-import window when the session is given up', async () => {
    const { kept } = desktopWithService(
      (request) => (request.path === '/v1/auth/refresh' ? jsonAnswer({ code: 'REVOKED' }, 401) : jsonAnswer({}, 401)),
      { token: 'R1' },
    );
    (globalThis.__QUILLMERE__ as QuillmereHostInfo).windowLabel = 'quick-import';
    setRotationWaitForTests(0);
    const { useAuthStore: store } = freshSession();
    store.getState().setSession({ accessToken: 'A1', refreshToken: 'R1', expiresAt: FUTURE, user: { id: 'u1' } });
    expect((await cloudFetch('/v1/workspaces')).status).toBe(401);
    expect(store.getState().session).toBeNull();
    expect(kept.token).toBe('R1');
  });
});
