import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost, stubIpc, type IpcCall } from '../bridge/testHost';
import { scanned } from './fixtures.testing';
import { useSkillsStore } from './skillsStore';

const initial = useSkillsStore.getState();

beforeEach(() => {
  useSkillsStore.setState(initial, true);
  installHost();
});

afterEach(() => {
  removeHost();
  vi.unstubAllGlobals();
});

function deferredIpc() {
  const waiting: Array<{ call: IpcCall; resolve: (value: unknown) => void; reject: (text: string) => void }> = [];
  const stub = stubIpc(
    (call) =>
      new Promise<Response>((resolve) => {
        waiting.push({
          call,
          resolve: (value) => resolve(new Response(JSON.stringify(value))),
          reject: (text) => resolve(new Response(text, { status: 500 })),
        });
      }),
  );
  return { ...stub, waiting };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('skills store', () => {
  it('keeps the answer of the reload started last when answers arrive in reverse order', async () => {
    const ipc = deferredIpc();
    const first = useSkillsStore.getState().refreshLibraryViews(null);
    const second = useSkillsStore.getState().refreshLibraryViews(null);
    await flush();
    ipc.waiting[1]?.resolve([{ id: 'second' }]);
    await second;
    ipc.waiting[0]?.resolve([{ id: 'first' }]);
    await first;
    expect(useSkillsStore.getState().libraryViews.map((view) => view.id)).toEqual(['second']);
  });

  it('stamps only new paths, keeps the map when none is new, and saves either way', async () => {
    const { calls } = stubIpc();
    useSkillsStore.setState({ skillFirstSeen: { '/old': 5 } });
    await useSkillsStore.getState().applyScanResult([scanned({ path: '/old' }), scanned({ path: '/new' })], 'u1', 100);
    expect(useSkillsStore.getState().skillFirstSeen).toEqual({ '/old': 5, '/new': 100 });
    const map = useSkillsStore.getState().skillFirstSeen;

    await useSkillsStore.getState().applyScanResult([scanned({ path: '/new' })], null, 200);
    expect(useSkillsStore.getState().skillFirstSeen).toBe(map);
    expect(useSkillsStore.getState().lastScanOwnerUserId).toBeNull();
    const saves = calls.filter((call) => call.command === 'save_skill_scan_state').map((call) => call.args);
    expect(saves).toEqual([
      { firstSeen: { '/old': 5, '/new': 100 }, lastScanPaths: ['/old', '/new'] },
      { firstSeen: { '/old': 5, '/new': 100 }, lastScanPaths: ['/new'] },
    ]);
  });

  it('runs saves one after another, a failed one not stopping the next', async () => {
    const ipc = deferredIpc();
    const first = useSkillsStore.getState().applyScanResult([scanned({ path: '/a' })], null, 1);
    const second = useSkillsStore.getState().applyScanResult([scanned({ path: '/b' })], null, 2);
    await flush();
    expect(ipc.waiting).toHaveLength(1);
    ipc.waiting[0]?.reject('disk full');
    await first;
    await flush();
    expect(ipc.waiting).toHaveLength(2);
    ipc.waiting[1]?.resolve(null);
    await second;
    expect(ipc.waiting[1]?.call.args).toEqual({ firstSeen: { '/a': 1, '/b': 2 }, lastScanPaths: ['/b'] });
  });

  it('loads the bookkeeping again after a failed load, and only once after a good one', async () => {
    let fail = true;
    const { calls } = stubIpc(() =>
      fail ? new Response('no database', { status: 500 }) : new Response(JSON.stringify({ firstSeen: { '/x': 3 }, lastScanPaths: ['/x'] })),
    );
    expect(await useSkillsStore.getState().ensureScanMeta()).toBe(false);
    fail = false;
    expect(await useSkillsStore.getState().ensureScanMeta()).toBe(true);
    expect(await useSkillsStore.getState().ensureScanMeta()).toBe(true);
    expect(calls.filter((call) => call.command === 'get_skill_scan_state')).toHaveLength(2);
    expect(useSkillsStore.getState()).toMatchObject({ skillFirstSeen: { '/x': 3 }, lastScanSkillPaths: ['/x'] });
  });
});
