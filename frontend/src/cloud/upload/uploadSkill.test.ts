import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeHost } from '../../bridge/testHost';
import '../../i18n';
import { resetCloudClientForTests } from '../client/request';
import { applyRuntimeConfigAnswer, resetRuntimeConfigForTests } from '../client/runtimeConfig';
import { fakeCloud, manifestFor } from './fakeCloud.testing';
import { watchVersionReview } from './review';
import { findSimilarCloudSkill, uploadSkillToSpace, type UploadRequest } from './uploadSkill';

const folder = { 'SKILL.md': '---\nname: pdf-tools\n---\nUse it.', 'scripts/run.sh': 'echo hi', 'copy.sh': 'echo hi' };

async function setup(content: Record<string, string> = { ...folder }) {
  const cloud = fakeCloud({ '/lib/pdf-tools': content });
  const manifest = await manifestFor('/lib/pdf-tools', content);
  const request: UploadRequest = {
    workspaceId: 'ws1',
    ownerUserId: 'u1',
    deviceName: 'PC',
    name: 'pdf-tools',
    description: 'PDF',
    skillPath: '/lib/pdf-tools',
    manifest,
    versionNo: '1.0.0',
  };
  return { cloud, manifest, request, content };
}

beforeEach(() => {
  resetCloudClientForTests();
  resetRuntimeConfigForTests();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
  vi.useRealTimers();
});

describe('uploadSkillToSpace', () => {
  it('creates the skill, sends each distinct blob once under a session and creates the first version', async () => {
    const { cloud, manifest, request } = await setup();
    const result = await uploadSkillToSpace(request);
    expect(cloud.state.skills).toHaveLength(1);
    const skill = cloud.state.skills[0]!;
    expect(skill.slug).toBe(`pdf-tools-${manifest.contentHash.slice(0, 8)}`);
    const session = cloud.calls.find((c) => c.path === '/v1/upload-sessions');
    expect((session?.json as { idempotency_key: string }).idempotency_key).toBe(`ws1:${manifest.contentHash}`);
    const puts = cloud.calls.filter((c) => c.method === 'PUT');
    expect(puts).toHaveLength(2);
    expect(puts.every((c) => c.path.includes('session_id='))).toBe(true);
    expect(cloud.state.versions).toHaveLength(1);
    expect(result).toMatchObject({ cloudSkillId: skill.id, cloudVersionId: cloud.state.versions[0]!.id, reviewStatus: 'approved' });
    expect(result.cloudSkill.latestVersionId).toBe(cloud.state.versions[0]!.id);
  });

  it('reuses the skill and its identical version on a second upload, sending no blob again', async () => {
    const { cloud, request } = await setup();
    const first = await uploadSkillToSpace({ ...request, claimSlugSeed: 'abcdef1234' });
    const putsBefore = cloud.calls.filter((c) => c.method === 'PUT').length;
    const second = await uploadSkillToSpace({ ...request, identityTarget: { kind: 'cloud_skill', cloudSkillId: first.cloudSkillId } });
    expect(second.cloudVersionId).toBe(first.cloudVersionId);
    expect(cloud.state.versions).toHaveLength(1);
    expect(cloud.calls.filter((c) => c.method === 'PUT')).toHaveLength(putsBefore);
  });

  it('bases a new version on the latest and patches only the changed listing fields', async () => {
    const { cloud, request, content } = await setup();
    const first = await uploadSkillToSpace(request);
    content['SKILL.md'] = '---\nname: pdf-tools\n---\nUse it better.';
    const manifest = await manifestFor('/lib/pdf-tools', content);
    cloud.state.reviewMode = 'hold';
    const next = await uploadSkillToSpace({
      ...request,
      manifest,
      description: 'PDF v2',
      identityTarget: { kind: 'cloud_skill', cloudSkillId: first.cloudSkillId },
    });
    expect(next.reviewStatus).toBe('pending');
    expect(cloud.state.versions[1]!.baseVersionId).toBe(first.cloudVersionId);
    const patch = cloud.calls.find((c) => c.method === 'PATCH');
    expect(patch?.json).toEqual({ description: 'PDF v2' });
  });

  it('fails with the caller text when the named cloud skill is gone', async () => {
    const { request } = await setup();
    await expect(uploadSkillToSpace({ ...request, identityTarget: { kind: 'cloud_skill', cloudSkillId: 'gone' } })).rejects.toThrow('云技能缺失');
    await expect(
      uploadSkillToSpace({ ...request, missingSkillMessage: '已删除', identityTarget: { kind: 'cloud_skill', cloudSkillId: 'gone' } }),
    ).rejects.toThrow('已删除');
  });

  it('retries a creation refused with 409 once under a fresh slug, and gives up on the second', async () => {
    const { cloud, request } = await setup();
    let refusals = 1;
    cloud.override((call) => {
      if (call.method === 'POST' && call.path === '/v1/workspaces/ws1/skills' && refusals > 0) {
        refusals -= 1;
        cloud.state.skills.push({
          id: 'raced',
          name: 'raced',
          description: '',
          icon: null,
          cover: null,
          displayStyle: 'icon',
          iconTone: null,
          workspaceId: 'ws1',
          slug: (call.json as { slug: string }).slug,
          latestVersionId: 'v0',
          lifecycleStatus: 'active',
          tags: [],
        });
        return cloud.failure(409, 'SLUG_TAKEN');
      }
      return null;
    });
    const result = await uploadSkillToSpace(request);
    const created = cloud.state.skills.find((s) => s.id === result.cloudSkillId)!;
    expect(created.slug).toMatch(/^pdf-tools-[0-9a-f]{8}-2$/);

    refusals = 2;
    await expect(uploadSkillToSpace({ ...request, identityTarget: { kind: 'create_new' } })).rejects.toMatchObject({ status: 409 });
  });

  it('deletes the skill it created when a blob is refused, and stops the other blobs', async () => {
    const { cloud, request } = await setup();
    cloud.override((call) => (call.method === 'PUT' ? cloud.failure(500, 'INTERNAL_ERROR', 'disk full') : null));
    await expect(uploadSkillToSpace(request)).rejects.toThrow();
    expect(cloud.state.skills).toHaveLength(0);
    expect(cloud.calls.some((c) => c.method === 'DELETE' && c.path.startsWith('/v1/upload-sessions/'))).toBe(true);
  });

  it('names both failures when the clean-up also fails', async () => {
    const { cloud, request } = await setup();
    cloud.override((call) => (call.method === 'PUT' ? cloud.failure(500, 'INTERNAL_ERROR', 'disk full') : null));
    cloud.override((call) => (call.method === 'DELETE' && call.path.includes('/skills/') ? cloud.failure(500, 'INTERNAL_ERROR', 'busy') : null));
    await expect(uploadSkillToSpace(request)).rejects.toThrow(/；云技能清理失败：/);
    expect(cloud.state.skills).toHaveLength(1);
  });

  it('sends no blob while uploads are switched off, and leaves no skill behind', async () => {
    const { cloud, request } = await setup();
    applyRuntimeConfigAnswer({ active: true, version: 1, config: { blobUploadDisabled: true } });
    await expect(uploadSkillToSpace(request)).rejects.toThrow('BLOB_UPLOAD_DISABLED');
    expect(cloud.calls.filter((c) => c.method === 'PUT')).toHaveLength(0);
    expect(cloud.state.skills).toHaveLength(0);
  });

  it('creates nothing for a folder with a binary file', async () => {
    const { cloud, request } = await setup({ ...folder, 'build/tool.EXE': 'MZ' });
    await expect(uploadSkillToSpace(request)).rejects.toMatchObject({ code: 'MANIFEST_DISALLOWED_EXTENSIONS', files: ['build/tool.EXE'] });
    expect(cloud.calls.some((c) => c.method === 'POST' && c.path.endsWith('/skills'))).toBe(false);
  });

  it('sends every file without a session when sessions are not offered', async () => {
    const { cloud, request } = await setup();
    cloud.state.sessionsSupported = false;
    await uploadSkillToSpace(request);
    const puts = cloud.calls.filter((c) => c.method === 'PUT');
    expect(puts).toHaveLength(2);
    expect(puts.some((c) => c.path.includes('session_id'))).toBe(false);
  });

  it('takes the slug of the front matter as the seed', async () => {
    const { cloud, request } = await setup({ 'SKILL.md': '---\nslug: "pdf-kit"\n---\n' });
    await uploadSkillToSpace(request);
    expect(cloud.state.skills[0]!.slug).toBe('pdf-kit');
  });
});

describe('findSimilarCloudSkill', () => {
  const entry = (id: string, name: string, slug: string, contentHash: string) => ({
    skill: { id, name, slug, workspaceId: 'ws1' } as never,
    latestVersion: { contentHash } as never,
    installations: [],
  });

  it('prefers equal content, then the front-matter slug, then the normalised name', async () => {
    const { manifest } = await setup({ 'SKILL.md': '---\nslug: kit\n---\n' });
    const catalog = [entry('a', ' PDF-Tools ', 'x', 'h1'), entry('b', 'other', 'kit', 'h2'), entry('c', 'same', 'y', manifest.contentHash)];
    expect((await findSimilarCloudSkill('pdf-tools', 'ws1', '/lib/pdf-tools', manifest, catalog))?.reason).toBe('exact_content');
    expect(await findSimilarCloudSkill('pdf-tools', 'ws1', '/lib/pdf-tools', manifest, catalog.slice(0, 2))).toMatchObject({
      reason: 'same_slug',
      catalogItem: { skill: { id: 'b' } },
    });
    expect(await findSimilarCloudSkill('pdf-tools', 'ws1', '/lib/pdf-tools', manifest, catalog.slice(0, 1))).toMatchObject({ reason: 'same_name' });
    expect(await findSimilarCloudSkill('unrelated', 'ws1', '/lib/pdf-tools', manifest, catalog.slice(0, 1))).toBeNull();
  });
});

describe('watchVersionReview', () => {
  it('keeps asking while pending, ignores failed reads, and reports only the approval', async () => {
    const answers = ['pending', 'error', 'pending', 'pending', 'approved'];
    const cloud = fakeCloud();
    cloud.override((call) => {
      if (!call.path.endsWith('/review')) return null;
      const next = answers.shift();
      return next === 'error' ? cloud.failure(500, 'INTERNAL_ERROR') : cloud.answer({ status: next, retryAfterSeconds: 100 });
    });
    const delays: number[] = [];
    const done = new Promise<string>((resolve) => {
      watchVersionReview(
        {
          workspaceId: 'ws1',
          skillId: 's',
          versionId: 'v',
          retryAfterSeconds: 1,
          onApproved: () => resolve('approved'),
          onRejected: () => resolve('rejected'),
          onExhausted: () => resolve('exhausted'),
        },
        async (ms) => void delays.push(ms),
      );
    });
    expect(await done).toBe('approved');
    expect(delays).toEqual([3000, 15000, 15000, 15000, 15000]);
  });

  it('reports exhaustion after the last attempt, and nothing once stopped', async () => {
    const cloud = fakeCloud();
    cloud.override((call) => (call.path.endsWith('/review') ? cloud.answer({ status: 'pending' }) : null));
    const onExhausted = vi.fn();
    await new Promise<void>((resolve) => {
      watchVersionReview(
        {
          workspaceId: 'w',
          skillId: 's',
          versionId: 'v',
          maxAttempts: 2,
          onApproved: vi.fn(),
          onRejected: vi.fn(),
          onExhausted: () => (onExhausted(), resolve()),
        },
        async () => undefined,
      );
    });
    expect(onExhausted).toHaveBeenCalledTimes(1);
    const later = vi.fn();
    let release: () => void = () => undefined;
    const stop = watchVersionReview(
      { workspaceId: 'w', skillId: 's', versionId: 'v', maxAttempts: 1, onApproved: later, onRejected: later, onExhausted: later },
      () => new Promise<void>((resolve) => (release = resolve)),
    );
    stop();
    release();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(later).not.toHaveBeenCalled();
  });
});
