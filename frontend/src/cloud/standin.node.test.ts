// The front end's cloud client against the cloud stand-in of the end-to-end suite, over real HTTP
// on the loopback: sign-in, the refresh after a restart, joining by code, the manifest limits, an
// injected server fault with its error report, and a stopped service.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startCloudStandIn, type StandIn } from '../../../e2e/cloud-standin/server.ts';
import { installHost, removeHost } from '../bridge/testHost';
import { sanitizedFailureText } from '../bridge';
import '../i18n';
import { useSettingsStore } from '../stores';
import * as api from './client/endpoints';
import { deriveSlug } from './upload';
import { cloudJson, resetCloudClientForTests } from './client/request';
import { resetRuntimeConfigForTests } from './client/runtimeConfig';
import { resetTokensForTests } from './client/tokens';
import { recentRequestEvents, recordClientError, resetErrorMemoryForTests } from './errors/events';
import { AUTH_KEY, useAuthStore } from './session/authStore';
import { completeSignIn, installSessionHooks, signOut } from './session/session';

let standIn: StandIn;
const realFetch = globalThis.fetch;
const keyring: { token: string | null } = { token: null };

async function control(method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await realFetch(`${standIn.url}/__control/${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await response.text();
  return text ? (JSON.parse(text) as unknown) : null;
}

interface Logged {
  method: string;
  path: string;
  status: number;
  authorized: boolean;
  body: unknown;
}
const log = async () => (await control('GET', 'log')) as Logged[];

// Node's fetch rejects a refused connection with "fetch failed"; the web view (WebKitGTK 2.50)
// rejects it with "TypeError: Load failed", which is what the page has to recognise.
async function webViewFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  try {
    return await realFetch(input, init);
  } catch (error) {
    if (error instanceof TypeError && error.message === 'fetch failed') throw new TypeError('Load failed', { cause: error });
    throw error;
  }
}

// The desktop host: its refresh-token store answers from `keyring`; everything else is the network.
function installDesktop(): void {
  installHost({ cloudOrigin: standIn.url });
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    if (!url.startsWith('ipc:')) return webViewFetch(input, init);
    const command = decodeURIComponent(url.replace('ipc://localhost/', ''));
    if (command === 'store_refresh_token') keyring.token = (JSON.parse(String(init?.body)) as { token: string }).token;
    if (command === 'delete_refresh_token') keyring.token = null;
    return new Response(JSON.stringify(command === 'load_refresh_token' ? keyring.token : null));
  });
}

// A skill with nothing but its slug (and that as its name).
const plainSkill = (slug: string): api.SkillCreation => ({
  name: slug,
  slug,
  description: '',
  icon: null,
  cover: null,
  displayStyle: 'icon',
  iconTone: null,
  tags: [],
  source: null,
});

async function signInByPhone(local: string): Promise<void> {
  const target = `+86${local}`;
  const { developmentCode } = await api.requestVerificationCode('phone', target);
  await completeSignIn(await api.createVerificationSession('phone', target, developmentCode ?? ''));
}

beforeAll(async () => {
  standIn = await startCloudStandIn();
});
afterAll(async () => {
  await standIn.close();
});
beforeEach(async () => {
  await control('POST', 'reset');
  keyring.token = null;
  resetTokensForTests();
  resetCloudClientForTests();
  resetRuntimeConfigForTests();
  resetErrorMemoryForTests();
  installSessionHooks();
  useAuthStore.setState({ session: null });
  useSettingsStore.setState({ locale: 'zh-CN', errorReportingEnabled: true });
  installDesktop();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('the cloud client against the stand-in', () => {
  it('signs in by phone with the development code and names the user', async () => {
    await signInByPhone('13800138000');
    const entries = await log();
    expect(entries[0]).toMatchObject({ method: 'POST', path: '/v1/auth/verification-code', body: { channel: 'phone', target: '+8613800138000' } });
    expect(entries).toContainEqual(
      expect.objectContaining({ method: 'PATCH', path: '/v1/auth/me/username', body: { username: '用户8000' }, status: 200 }),
    );
    expect(useAuthStore.getState().session?.user.username).toBe('用户8000');
    expect(keyring.token).toMatch(/^rt_/);
    expect(localStorage.getItem(AUTH_KEY)).not.toMatch(/at_|rt_/);
  });

  it('after a restart refreshes once on the first 401 and replays the call', async () => {
    await signInByPhone('13800138001');
    const stored = localStorage.getItem(AUTH_KEY);
    // A restart: the page's memory is gone, local storage and the kept token remain.
    resetTokensForTests();
    resetCloudClientForTests();
    installSessionHooks();
    localStorage.setItem(AUTH_KEY, stored ?? '');
    await useAuthStore.persist.rehydrate();
    const before = (await log()).length;
    const workspaces = await api.listWorkspaces();
    expect(workspaces.map((w) => w.workspaceType)).toEqual(['personal']);
    expect((await log()).slice(before).map((e) => `${e.method} ${e.path} ${e.status}`)).toEqual([
      'GET /v1/workspaces 401',
      'POST /v1/auth/refresh 200',
      'GET /v1/workspaces 200',
    ]);
  });

  it('refreshes an expired access token before sending', async () => {
    await signInByPhone('13800138002');
    await control('POST', 'expire-tokens');
    const before = (await log()).length;
    await api.listWorkspaces();
    expect((await log()).slice(before).map((e) => `${e.method} ${e.path} ${e.status}`)).toEqual([
      'GET /v1/workspaces 401',
      'POST /v1/auth/refresh 200',
      'GET /v1/workspaces 200',
    ]);
  });

  it('joins a team by its code', async () => {
    await signInByPhone('13800138003');
    await control('POST', 'seed', {
      users: [{ id: 'owner1', username: 'Owner' }],
      workspaces: [{ id: 'team1', name: '设计组', members: { owner1: 'owner' }, inviteCode: 'AB7K2Q' }],
    });
    const answer = await api.joinByInviteCode('AB7K2Q');
    expect(answer).toMatchObject({ joined: true, workspace: { id: 'team1', name: '设计组', role: 'member' } });
    await expect(api.joinByInviteCode('ZZZZZZ')).rejects.toMatchObject({ status: 404, code: 'INVITE_NOT_FOUND', message: '邀请码无效或已过期' });
  });

  it('turns the manifest limits into texts with the numbers', async () => {
    await signInByPhone('13800138004');
    await control('PUT', 'limits', { maxFiles: 2, maxTotalBytes: 1536 });
    const [personal] = await api.listWorkspaces();
    const skill = await api.createSkill(personal!.id, { ...plainSkill('a'), name: 'A' });
    await expect(api.createSkill(personal!.id, { ...skill, slug: 'a', source: null })).rejects.toMatchObject({
      status: 409,
      message: '该技能标识已被占用，请换一个名称或标识',
    });
    const file = (path: string, size: number) => ({ path, blobHash: '0'.repeat(64), size, mime: 'text/plain', executable: false });
    const version = (files: ReturnType<typeof file>[]) => ({
      baseVersionId: null,
      contentHash: 'h',
      manifest: { rootPath: 'a', contentHash: 'h', totalSize: 0, files, declaredIcon: null },
      deviceId: 'd',
      versionNo: 1,
      releaseNotes: null,
      source: null,
    });
    await expect(api.createSkillVersion(personal!.id, skill.id, version([file('a', 1), file('b', 1), file('c', 1)]))).rejects.toThrow(
      '该技能包含 3 个文件，超过 2 个上限，请精简技能内容后重试',
    );
    await expect(api.createSkillVersion(personal!.id, skill.id, version([file('a', 2048)]))).rejects.toThrow(
      '该技能内容大小为 2 KiB，超过 1.5 KiB 上限，请精简技能内容后重试',
    );
  });

  it('takes every slug the upload derives, and publishes a skill the target already holds unchanged without asking', async () => {
    await signInByPhone('13800138006');
    const me = useAuthStore.getState().session!.user.id;
    await control('POST', 'seed', { workspaces: [{ id: 'team1', name: '设计组', members: { [me]: 'member' } }] });
    const personal = (await api.listWorkspaces()).find((w) => w.workspaceType === 'personal')!;
    const blob = await api.uploadImageBlob(new TextEncoder().encode('# skill') as Uint8Array<ArrayBuffer>);
    const withVersion = async (workspaceId: string, slug: string, contentHash: string) => {
      const skill = await api.createSkill(workspaceId, plainSkill(slug));
      const files = [{ path: 'SKILL.md', blobHash: blob, size: 7, mime: 'text/markdown', executable: false }];
      const manifest = { rootPath: slug, contentHash, totalSize: 7, files, declaredIcon: null };
      await api.createSkillVersion(workspaceId, skill.id, {
        baseVersionId: null,
        contentHash,
        manifest,
        deviceId: 'd',
        versionNo: 1,
        releaseNotes: null,
        source: null,
      });
      return skill;
    };
    // Names with dots and underscores keep them; a front-matter slug may be any text.
    const slugs = [deriveSlug('My_Tool.v2', 'abcdef1234'), deriveSlug('CON.notes', '12345678'), deriveSlug('_x', 'ffffffff'), 'Docs Helper'];
    expect(slugs.slice(0, 3)).toEqual(['my_tool.v2-abcdef12', 'con-notes-12345678', '_x-ffffffff']);
    for (const slug of slugs) expect((await withVersion(personal.id, slug, `h-${slug}`)).slug).toBe(slug);

    const source = await withVersion(personal.id, 'same-content', 'h-same');
    const held = await withVersion('team1', 'same-content', 'h-same');
    const published = await api.publishFromPersonal('team1', { sourceSkillId: source.id, overwrite: false });
    expect(published).toMatchObject({ kind: 'published', skill: { id: held.id } });
    expect((await api.listSkillVersions('team1', held.id)).length).toBe(1);

    const changed = await withVersion(personal.id, 'changed-content', 'h-new');
    await withVersion('team1', 'changed-content', 'h-old');
    await expect(api.publishFromPersonal('team1', { sourceSkillId: changed.id, overwrite: false })).rejects.toMatchObject({
      status: 409,
      code: 'PUBLISH_TARGET_CONFLICT',
    });
  });

  it('uploads a blob checked against its hash and sets a preset avatar by its reference', async () => {
    await signInByPhone('13800138005');
    const seeded = (await control('POST', 'seed', {
      assets: [{ id: 'av1', type: 'user_avatar', key: 'cat', base64: Buffer.from('png-bytes').toString('base64') }],
    })) as { assets: { blobRef: string }[] };
    const assets = await api.listSystemAssets('user_avatar');
    expect(assets).toEqual([{ id: 'av1', key: 'cat', blobRef: seeded.assets[0]!.blobRef }]);
    expect(new TextDecoder().decode(await api.getSystemAssetContent('av1'))).toBe('png-bytes');
    const user = await api.updateAvatarRequest(assets[0]!.blobRef);
    expect(user.avatarUrl).toBe(assets[0]!.blobRef);
    const hash = await api.uploadImageBlob(new TextEncoder().encode('my avatar') as Uint8Array<ArrayBuffer>);
    await expect(api.uploadBlob(hash, new TextEncoder().encode('other') as Uint8Array<ArrayBuffer>)).rejects.toMatchObject({
      status: 400,
      code: 'BLOB_HASH_MISMATCH',
    });
  });

  it("lists the user's conflicts with both sides' hashes and resolves one", async () => {
    await signInByPhone('13800138008');
    const userId = useAuthStore.getState().session!.user.id;
    const { id } = (await control('POST', 'conflicts', {
      userId,
      skillId: 'sk1',
      localHash: 'a1b2c3d4e5f6a7b8',
      remoteHash: '0f1e2d3c4b5a6978',
    })) as { id: string };
    await control('POST', 'conflicts', { userId: 'someone-else', skillId: 'sk1', localHash: 'x', remoteHash: 'y' });
    expect(await api.listConflicts()).toEqual([
      { id, status: 'pending', skillId: 'sk1', localHash: 'a1b2c3d4e5f6a7b8', remoteHash: '0f1e2d3c4b5a6978' },
    ]);
    await api.resolveConflict(id, 'keep_local');
    expect((await api.listConflicts()).map((c) => c.status)).toEqual(['resolved']);
  });

  it('reports an injected server fault with the recent requests', async () => {
    await signInByPhone('13800138006');
    await control('POST', 'faults', { method: 'PATCH', path: '/v1/auth/me/username', status: 500, body: { code: 'INTERNAL_ERROR' } });
    const failure = await api.updateUsernameRequest('新名字').catch((error: unknown) => error);
    expect(sanitizedFailureText(failure, 'fallback')).toBe('服务器暂时无法处理请求，请稍后重试');
    const event = recordClientError(failure, { flow: 'username-save' });
    expect(event).toMatchObject({ category: 'server', httpStatus: 500, code: 'INTERNAL_ERROR' });
    await api.sendClientErrorReport({ schema: 1, deviceId: 'd', event, recentRequests: recentRequestEvents(5) });
    const reports = (await control('GET', 'reports')) as { body: { schema: number; recentRequests: { status: number; serverCode: string }[] } }[];
    expect(reports).toHaveLength(1);
    expect(reports[0]!.body.schema).toBe(1);
    expect(reports[0]!.body.recentRequests[0]).toMatchObject({ status: 500, serverCode: 'INTERNAL_ERROR' });
  });

  it('with the service stopped, a code request fails as a network failure and signing out still clears the session', async () => {
    await signInByPhone('13800138007');
    const stopped = await startCloudStandIn();
    const address = stopped.url;
    await stopped.close();
    removeHost();
    installHost({ cloudOrigin: address });
    resetCloudClientForTests();
    const failure = await api.requestVerificationCode('phone', '+8613800138000').catch((error: unknown) => error);
    expect(sanitizedFailureText(failure, 'fallback')).toBe('无法连接云端服务，请检查网络后重试。');
    expect(recentRequestEvents(1)[0]).toMatchObject({ outcome: 'network_error', path: '/v1/auth/verification-code' });
    signOut();
    await vi.waitFor(() => expect(keyring.token).toBeNull());
    expect(useAuthStore.getState().session).toBeNull();
  });

  it('answers preflights for the app origin only', async () => {
    const preflight = (origin: string) =>
      realFetch(`${standIn.url}/v1/workspaces`, { method: 'OPTIONS', headers: { Origin: origin, 'Access-Control-Request-Method': 'GET' } });
    expect((await preflight('quillmere://localhost')).headers.get('access-control-allow-origin')).toBe('quillmere://localhost');
    expect((await preflight('https://evil.example')).headers.get('access-control-allow-origin')).toBeNull();
    await expect(cloudJson('/v1/workspaces')).rejects.toMatchObject({ status: 401 });
  });
});
