import { act, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ToastProvider } from '../../ui';
import type { ItemOutcome } from './model';
import type { ImportItem } from './useSkillImportFlow';

const mocks = vi.hoisted(() => ({
  inspectSkillManifest: vi.fn(),
  uploadSkillToSpace: vi.fn(),
  watchVersionReview: vi.fn(),
}));
vi.mock('../../bridge', async (original) => ({ ...(await original<object>()), inspectSkillManifest: mocks.inspectSkillManifest }));
vi.mock('../../cloud/upload', () => ({ uploadSkillToSpace: mocks.uploadSkillToSpace, watchVersionReview: mocks.watchVersionReview }));

const { importVersionNo, useImportUpload } = await import('./upload');

const item = (key: string, extra: Partial<ImportItem> = {}): ImportItem => ({
  key,
  name: `skill-${key}`,
  description: '',
  version: null,
  absPath: `/staging/${key}`,
  contentHash: null,
  source: null,
  cloudSkillId: null,
  ...extra,
});

const wrapper = ({ children }: { children: ReactNode }) => <ToastProvider>{children}</ToastProvider>;
const target = { workspaceId: 'w1', workspaceType: 'personal' };

function uploadsAnswer(review: (key: string) => string, failKey?: string) {
  mocks.inspectSkillManifest.mockImplementation(async ({ path }: { path: string }) => ({ rootPath: path, contentHash: '', totalSize: 1, files: [] }));
  mocks.uploadSkillToSpace.mockImplementation(async (request: { skillPath: string }) => {
    const key = request.skillPath.split('/').pop()!;
    if (key === failKey) throw new Error('upload refused');
    return { cloudSkillId: `c-${key}`, cloudVersionId: `v-${key}`, cloudSkill: { id: `c-${key}` }, manifest: {}, reviewStatus: review(key) };
  });
}

afterEach(() => vi.resetAllMocks());

describe('import version numbers', () => {
  it.each([
    ['v2.1.0', '2.1.0'],
    ['V10.0.3', '10.0.3'],
    ['2.1', '1.0.0'],
    ['latest', '1.0.0'],
    ['vv1.0.0', '1.0.0'],
    [null, '1.0.0'],
  ])('%s uploads as %s', (version, expected) => {
    expect(importVersionNo(version)).toBe(expected);
  });
});

describe('the import upload handler', () => {
  it('keeps going after a failed item and reports a partial success once', async () => {
    uploadsAnswer(() => 'approved', 'b');
    const refresh = vi.fn();
    const { result } = renderHook(() => useImportUpload({ ownerUserId: 'u1', deviceName: '当前设备', refresh, loginRequiredMessage: 'login' }), {
      wrapper,
    });
    const outcomes: ItemOutcome[] = [];
    let answer;
    await act(async () => {
      answer = await result.current({
        skills: [item('a', { version: 'v2.1.0', cloudSkillId: 'c9' }), item('b'), item('c')],
        target,
        onItemResult: (o) => outcomes.push(o),
      });
    });
    expect(mocks.uploadSkillToSpace.mock.calls.map(([r]) => r.skillPath)).toEqual(['/staging/a', '/staging/b', '/staging/c']);
    const first = mocks.uploadSkillToSpace.mock.calls[0]![0];
    expect(first).toMatchObject({
      versionNo: '2.1.0',
      identityTarget: { kind: 'cloud_skill', cloudSkillId: 'c9' },
      manifest: { rootPath: 'skill-a' },
    });
    expect(mocks.uploadSkillToSpace.mock.calls[1]![0].identityTarget).toBeUndefined();
    expect(outcomes.map((o) => [o.key, o.status])).toEqual([
      ['a', 'imported'],
      ['b', 'failed'],
      ['c', 'imported'],
    ]);
    expect(answer).toMatchObject({ successCount: 2, failedCount: 1, successKeys: ['a', 'c'], failedKeys: ['b'] });
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(await screen.findByText('导入完成：成功 2 个，失败 1 个。')).toBeTruthy();
  });

  it('counts a version held for review as a success and watches it until the verdict', async () => {
    uploadsAnswer(() => 'pending');
    const { result } = renderHook(() => useImportUpload({ ownerUserId: 'u1', deviceName: 'd', loginRequiredMessage: 'login' }), { wrapper });
    const outcomes: ItemOutcome[] = [];
    let answer;
    await act(async () => {
      answer = await result.current({ skills: [item('a')], target, onItemResult: (o) => outcomes.push(o) });
    });
    expect(answer).toMatchObject({ successCount: 1, pendingCount: 1, successKeys: ['a'], items: [{ key: 'a', status: 'pending' }] });
    expect(await screen.findByText('1 个技能已提交内容审核，通过后自动上架。')).toBeTruthy();
    const watch = mocks.watchVersionReview.mock.calls[0]![0];
    expect(watch).toMatchObject({ workspaceId: 'w1', skillId: 'c-a', versionId: 'v-a' });
    act(() => watch.onRejected([]));
    expect(outcomes.at(-1)).toEqual({ key: 'a', status: 'rejected', message: 'skill-a 未通过内容审核，请联系管理员查看原因。' });
    // Running out of attempts has not learnt a verdict: the row stays pending.
    act(() => watch.onExhausted());
    expect(outcomes.at(-1)).toMatchObject({ key: 'a', status: 'pending' });
  });

  it('without a signed-in user fails every item with the sign-in text and uploads nothing', async () => {
    const { result } = renderHook(() => useImportUpload({ ownerUserId: null, deviceName: 'd', loginRequiredMessage: '登录后可导入技能到空间' }), {
      wrapper,
    });
    const outcomes: ItemOutcome[] = [];
    let answer;
    await act(async () => {
      answer = await result.current({ skills: [item('a'), item('b')], target, onItemResult: (o) => outcomes.push(o) });
    });
    expect(mocks.uploadSkillToSpace).not.toHaveBeenCalled();
    expect(outcomes.map((o) => o.status)).toEqual(['failed', 'failed']);
    expect(answer).toMatchObject({ successCount: 0, failedKeys: ['a', 'b'] });
    expect(await screen.findByText('登录后可导入技能到空间')).toBeTruthy();
  });
});
