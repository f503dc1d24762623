import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LibrarySkillListItem } from '../../bridge';
import { removeHost, stubIpc } from '../../bridge/testHost';
import { installHost } from '../../bridge/testHost';
import { createObserver, createReturnRefresher, pendingObservations, type SyncIndexItem } from './syncIndex';

const view = (cloudSkillId: string, latestCloudVersion: string, latestCloudHash: string) =>
  ({ id: `lib-${cloudSkillId}`, attribution: { cloudSkillId, latestCloudVersion, latestCloudHash } }) as unknown as LibrarySkillListItem;
const item = (skillId: string, latestVersionId: string | null, latestContentHash: string) =>
  ({
    skillId,
    latestVersionId,
    latestContentHash,
    workspaceId: 'ws',
    name: '',
    slug: '',
    description: '',
    icon: null,
    cover: null,
    displayStyle: null,
    tags: [],
    latestVersionNo: 1,
  }) as SyncIndexItem;

afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('observations of new cloud versions', () => {
  it('collects a moved version id even with the same digest, and skips what the back end already knows', () => {
    const views = [
      view('a', 'v1', 'h1'),
      view('b', 'v1', 'h1'),
      view('c', 'v1', 'h1'),
      { id: 'local', attribution: null } as unknown as LibrarySkillListItem,
    ];
    const items = [item('a', 'v2', 'h1'), item('b', 'v1', 'h1'), item('c', null, '')];
    expect(pendingObservations(views, items)).toEqual([{ cloudSkillId: 'a', latestVersion: 'v2', latestHash: 'h1' }]);
  });

  it('sends an identical set once, another owner afresh, and retries after a failure', async () => {
    installHost();
    let fail = false;
    const { calls } = stubIpc(() => (fail ? new Response(JSON.stringify('db locked'), { status: 400 }) : new Response('null')));
    const refresh = vi.fn(async () => undefined);
    const observe = createObserver(refresh);
    const views = [view('a', 'v1', 'h1')];
    const items = [item('a', 'v2', 'h2')];
    await observe('u1', views, items);
    await observe('u1', views, items);
    expect(calls.filter((c) => c.command === 'observe_library_cloud_versions')).toHaveLength(1);
    await observe('u2', views, items);
    expect(calls.filter((c) => c.command === 'observe_library_cloud_versions')).toHaveLength(2);
    fail = true;
    await observe('u1', views, [item('a', 'v3', 'h3')]);
    fail = false;
    await observe('u1', views, [item('a', 'v3', 'h3')]);
    expect(calls.filter((c) => c.command === 'observe_library_cloud_versions')).toHaveLength(4);
    expect(refresh).toHaveBeenCalledTimes(3);
  });
});

describe('refresh on return', () => {
  it('waits 300 seconds after the last refresh and never runs two at once', async () => {
    let now = 1000000;
    let release: () => void = () => undefined;
    const refresh = vi.fn(() => new Promise<void>((resolve) => (release = resolve)));
    const refresher = createReturnRefresher(refresh, () => now);
    now += 299000;
    await refresher.onReturn(false);
    expect(refresh).not.toHaveBeenCalled();
    now += 1000;
    void refresher.onReturn(true);
    expect(refresh).not.toHaveBeenCalled();
    const first = refresher.onReturn(false);
    expect(refresh).toHaveBeenCalledTimes(1);
    now += 600000;
    void refresher.onReturn(false);
    void refresher.onPeriodic(false);
    expect(refresh).toHaveBeenCalledTimes(1);
    release();
    await first;
    await refresher.onPeriodic(true);
    expect(refresh).toHaveBeenCalledTimes(1);
  });
});
