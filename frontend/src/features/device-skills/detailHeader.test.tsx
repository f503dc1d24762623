import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ManifestFile, SkillManifest } from '../../bridge';
import { installHost, removeHost } from '../../bridge/testHost';
import { resetCloudClientForTests } from '../../cloud/client/request';
import { stubService, type SentRequest } from '../../cloud/client/testService';
import { resetTokensForTests } from '../../cloud/client/tokens';
import { useAuthStore } from '../../cloud/session/authStore';
import { installSessionHooks } from '../../cloud/session/session';
import '../../i18n';
import { DetailDialog, headerMedia, type DeviceDetail, type DetailDialogProps, type SkillFileReader } from './DetailDialog';

const FILE_HASH = 'f'.repeat(64);
const manifest = (declaredIcon: string | null): SkillManifest =>
  ({
    rootPath: '/skills/kit',
    contentHash: 'h',
    totalSize: 3,
    declaredIcon: declaredIcon ?? undefined,
    files: [{ path: 'icon.png', blobHash: FILE_HASH, size: 3, mime: 'image/png', executable: false }],
  }) as unknown as SkillManifest;

const detail = (fields: Partial<DeviceDetail> = {}): DeviceDetail => ({
  id: 's1',
  name: 'Kit',
  tone: 1,
  tags: [],
  version: null,
  modifiedAt: null,
  description: null,
  cloudMissing: false,
  sourceBadge: null,
  folder: '/skills/kit',
  manifest: manifest('icon.png'),
  fileChanges: null,
  icon: null,
  coverReference: null,
  displayStyle: 'icon',
  ...fields,
});

describe('where the detail header takes its media from', () => {
  const reader: SkillFileReader = async () => new Uint8Array();
  it.each([
    ['a device skill without ids', { context: 'device' as const }, { workspaceId: null, skillId: null, rootPath: '/skills/kit' }],
    [
      'a device skill with the ids of its cloud skill',
      { context: 'device' as const, iconWorkspaceId: 'ws-lib', iconSkillId: 'cs1', workspaceId: 'ignored' },
      { workspaceId: 'ws-lib', skillId: 'cs1', rootPath: '/skills/kit' },
    ],
    [
      'a cloud skill: its space and its own id',
      { context: 'cloud' as const, workspaceId: 'ws' },
      { workspaceId: 'ws', skillId: 's1', rootPath: null },
    ],
    [
      'a cloud skill with ids given',
      { context: 'cloud' as const, workspaceId: 'ws', iconWorkspaceId: 'ws-2', iconSkillId: 's2' },
      { workspaceId: 'ws-2', skillId: 's2', rootPath: null },
    ],
    ['a cloud skill of no known space', { context: 'cloud' as const, workspaceId: null }, { workspaceId: null, skillId: 's1', rootPath: null }],
  ])('%s', (_case, inputs, expected) => {
    const media = headerMedia({ ...inputs, detail: detail({ icon: 'blob:abc', coverReference: 'blob:def' }), fileReader: reader });
    expect(media.cover).toEqual({ reference: 'blob:def', workspaceId: expected.workspaceId, skillId: expected.skillId });
    expect(media.icon).toMatchObject({ icon: 'blob:abc', declaredIcon: 'icon.png', ...expected });
  });
});

describe('the detail header as shown', () => {
  let sent: SentRequest[];
  let objectUrls: number;

  // The cloud answers icons, covers and blobs; the desktop reads files from the skill's folder.
  beforeEach(() => {
    resetTokensForTests();
    resetCloudClientForTests();
    installSessionHooks();
    installHost();
    useAuthStore.getState().setSession({ accessToken: 'AT', expiresAt: '2999-01-01T00:00:00Z', user: { id: 'u1' } });
    objectUrls = 0;
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:quillmere/${++objectUrls}`);
    ({ sent } = stubService((request) => {
      if (request.url.startsWith('ipc:')) {
        const command = request.path.slice(1);
        if (command === 'read_skill_file') return new Response(JSON.stringify([1, 2, 3]));
        return new Response(command === 'detect_skill_editors' ? '[]' : 'null');
      }
      if (/\/(icon|cover)$/.test(request.path) || request.path.startsWith('/v1/blobs/')) return new Response(new Uint8Array([9]));
      return new Response(null, { status: 404 });
    }));
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    removeHost();
  });

  async function show(props: Partial<DetailDialogProps> & { detail: DeviceDetail }) {
    const view = render(<DetailDialog onClose={() => undefined} onLaunchFailed={() => undefined} {...props} />);
    for (let i = 0; i < 4; i += 1) await act(async () => {});
    return view;
  }
  const cloudCalls = () => sent.filter((request) => !request.url.startsWith('ipc:')).map((request) => request.path);
  const fileReads = () => sent.filter((request) => request.path === '/read_skill_file').map((request) => request.json);
  const iconImage = () => document.querySelector('.skill-detail__icon img')?.getAttribute('src') ?? null;

  it("a device skill without its cloud skill's ids never asks the cloud: its icon file is read from its folder", async () => {
    await show({ detail: detail({ icon: 'blob:device-1' }) });
    expect(cloudCalls()).toEqual([]);
    expect(fileReads()).toEqual([{ rootPath: '/skills/kit', relativePath: 'icon.png' }]);
    expect(iconImage()).toBe('blob:quillmere/1');
  });

  it("a device skill attributed to a cloud skill fetches its icon with the library's space and cloud skill", async () => {
    await show({ detail: detail({ icon: 'blob:device-2' }), iconWorkspaceId: 'ws-lib', iconSkillId: 'cs1' });
    expect(cloudCalls()).toEqual(['/v1/workspaces/ws-lib/skills/cs1/icon']);
    expect(iconImage()).toBe('blob:quillmere/1');
  });

  it('a cloud skill reads its icon file from its blobs, never from a folder of this computer', async () => {
    const reader = vi.fn(async (file: ManifestFile) => {
      expect(file.blobHash).toBe(FILE_HASH);
      return new Uint8Array([4]);
    });
    await show({ detail: detail({ id: 'cloud-file' }), context: 'cloud', workspaceId: 'ws', fileReader: reader });
    expect(reader).toHaveBeenCalled();
    expect(fileReads()).toEqual([]);
    expect(iconImage()).toBe('blob:quillmere/1');
  });

  it("a cloud skill's cover is fetched with its space and its own id", async () => {
    await show({
      detail: detail({ id: 's-cover', coverReference: 'blob:cover-1', displayStyle: 'cover' }),
      context: 'cloud',
      workspaceId: 'ws',
      fileReader: async () => new Uint8Array(),
    });
    expect(cloudCalls()).toContain('/v1/workspaces/ws/skills/s-cover/cover');
    expect(document.querySelector('.skill-detail__cover img')?.getAttribute('src')).toMatch(/^blob:quillmere\//);
  });
});
