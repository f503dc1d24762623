import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentInstance } from '../../bridge';
import { removeHost } from '../../bridge/testHost';
import '../../i18n';
import { useAuthStore } from '../session/authStore';
import type { CatalogEntry, CloudVersion } from '../client/records';
import { resetCloudClientForTests } from '../client/request';
import { CLEANUP_QUEUE_KEY, readCleanupQueue, runCleanupQueue } from '../sync/cleanupQueue';
import { fakeCloud, manifestFor } from '../upload/fakeCloud.testing';
import { visibleChipCount } from './chipsFit';
import { useInstallDialog } from './hooks';
import { installCloudSkill, uninstallWithCloudReport, type InstallTarget } from './install';

const agent = (id: string): AgentInstance => ({
  instanceId: id,
  toolType: id,
  version: '1',
  adapter: id,
  skillDirs: [`/h/.${id}/skills`],
  configDir: null,
  binaryPath: null,
  detectionSources: [],
});
const agentTarget = (id: string): InstallTarget => ({ kind: 'agent', key: id, agent: agent(id), root: `/h/.${id}/skills` });

const files = { 'SKILL.md': '---\nname: pdf\n---\n', 'run.sh': 'echo' };

async function cloudWithVersion() {
  const cloud = fakeCloud();
  const manifest = await manifestFor('', files);
  for (const [path, content] of Object.entries(files)) {
    const file = manifest.files.find((f) => f.path === path)!;
    cloud.state.blobs.set(file.blobHash, new TextEncoder().encode(content));
  }
  const version = {
    id: 'ver1',
    skillId: 'sk1',
    versionNo: 1,
    contentHash: manifest.contentHash,
    manifest: { ...manifest, declaredIcon: null },
  } as CloudVersion;
  return { cloud, version };
}

const deployment = (instanceId: string, success: boolean, error: string | null = null) => ({
  targetKind: 'agent',
  targetInstanceId: instanceId,
  targetProjectRoot: null,
  deploymentId: `d-${instanceId}`,
  targetPath: `/h/.${instanceId}/skills/pdf`,
  success,
  error,
});

const request = (version: CloudVersion, targets: InstallTarget[]) => ({
  ownerUserId: 'u1',
  workspaceId: 'ws1',
  workspaceType: 'personal' as const,
  skillId: 'sk1',
  skillSlug: 'pdf',
  version,
  targets,
  deviceName: 'PC',
  listing: { name: 'pdf' },
});

beforeEach(() => {
  resetCloudClientForTests();
  localStorage.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('installCloudSkill', () => {
  it('answers per target and reports only the deployed agent to the service', async () => {
    const { cloud, version } = await cloudWithVersion();
    cloud.onCommand('install_cloud_skill_to_library', () => ({
      librarySkillId: 'lib1',
      deployments: [deployment('claude', true), deployment('codex', false, '目标目录已被占用')],
    }));
    const results = await installCloudSkill(request(version, [agentTarget('claude'), agentTarget('codex'), agentTarget('cursor')]));
    expect(results.map((r) => [r.success, r.error?.message])).toEqual([
      [true, undefined],
      [false, '目标目录已被占用'],
      [false, '安装结果缺少目标部署记录'],
    ]);
    const sent = cloud.commands.find((c) => c.command === 'install_cloud_skill_to_library')!.args;
    expect(sent.targetInstanceIds).toEqual(['claude', 'codex', 'cursor']);
    expect((sent.files as { path: string; content: number[] }[]).map((f) => [f.path, new TextDecoder().decode(new Uint8Array(f.content))])).toEqual(
      Object.entries(files),
    );
    await vi.waitFor(() => expect(cloud.state.installations.map((i) => [i.instanceId, i.acked])).toEqual([['claude', 'ver1']]));
  });

  it('fails every target with the back end error and reports nothing when the command fails', async () => {
    const { cloud, version } = await cloudWithVersion();
    cloud.onCommand('install_cloud_skill_to_library', () => {
      throw new Error('库记录写入失败，已清理库目录: disk');
    });
    const results = await installCloudSkill(request(version, [agentTarget('claude'), agentTarget('codex')]));
    expect(results.every((r) => !r.success && r.error?.message.includes('库记录写入失败'))).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(cloud.state.installations).toHaveLength(0);
  });

  it('throws when a file cannot be downloaded, before the back end is asked', async () => {
    const { cloud, version } = await cloudWithVersion();
    cloud.state.blobs.clear();
    await expect(installCloudSkill(request(version, [agentTarget('claude')]))).rejects.toThrow('blob missing');
    expect(cloud.commands.some((c) => c.command === 'install_cloud_skill_to_library')).toBe(false);
  });
});

describe('useInstallDialog', () => {
  it('asks before replacing a same-name skill and then installs with the overwrite confirmed', async () => {
    const { cloud, version } = await cloudWithVersion();
    const overwriteFlags: unknown[] = [];
    cloud.onCommand('list_library_skills', () => []);
    cloud.onCommand('install_cloud_skill_to_library', (args) => {
      overwriteFlags.push(args.confirmOverwrite);
      if (!args.confirmOverwrite) return { librarySkillId: 'lib1', deployments: [deployment('claude', false, 'install-collision:lib0')] };
      return { librarySkillId: 'lib1', deployments: [deployment('claude', true)] };
    });
    const onOutcome = vi.fn();
    const entry = { skill: { id: 'sk1', slug: 'pdf', name: 'pdf', tags: [] }, latestVersion: version, installations: [] } as unknown as CatalogEntry;
    const { result } = renderHook(() =>
      useInstallDialog({
        ownerUserId: 'u1',
        workspaceId: 'ws1',
        workspaceType: 'team',
        targets: [agentTarget('claude')],
        visibleWorkspaceIds: null,
        deviceName: 'PC',
        unavailableText: 'x',
        rescan: vi.fn(),
        refresh: vi.fn(),
        onOutcome,
      }),
    );
    act(() => result.current.open(entry));
    act(() => result.current.toggleTarget('claude', true));
    await act(() => result.current.confirm(false));
    expect(result.current.pendingConflict).toBe('name');
    expect(onOutcome).not.toHaveBeenCalled();
    await act(() => result.current.confirm(true));
    expect(overwriteFlags).toEqual([false, true]);
    expect(onOutcome).toHaveBeenCalledWith(expect.objectContaining({ kind: 'success' }));
    expect(result.current.pendingInstall).toBeNull();
  });
});

describe('useInstallDialog over local edits', () => {
  it('asks about the edits, not a name clash, when the back end answers local-changes', async () => {
    const { cloud, version } = await cloudWithVersion();
    const overwriteFlags: unknown[] = [];
    cloud.onCommand('list_library_skills', () => []);
    cloud.onCommand('install_cloud_skill_to_library', (args) => {
      overwriteFlags.push(args.confirmOverwrite);
      if (!args.confirmOverwrite) return { librarySkillId: 'lib1', deployments: [deployment('claude', false, 'local-changes:lib1')] };
      return { librarySkillId: 'lib1', deployments: [deployment('claude', true)] };
    });
    const onOutcome = vi.fn();
    const entry = { skill: { id: 'sk1', slug: 'pdf', name: 'pdf', tags: [] }, latestVersion: version, installations: [] } as unknown as CatalogEntry;
    const { result } = renderHook(() =>
      useInstallDialog({
        ownerUserId: 'u1',
        workspaceId: 'ws1',
        workspaceType: 'personal',
        targets: [agentTarget('claude')],
        visibleWorkspaceIds: null,
        deviceName: 'PC',
        unavailableText: 'x',
        rescan: vi.fn(),
        refresh: vi.fn(),
        onOutcome,
      }),
    );
    act(() => result.current.open(entry));
    act(() => result.current.toggleTarget('claude', true));
    await act(() => result.current.confirm(false));
    expect(result.current.pendingConflict).toBe('local-changes');
    expect(onOutcome).not.toHaveBeenCalled();
    await act(() => result.current.confirm(true));
    expect(overwriteFlags).toEqual([false, true]);
    expect(result.current.pendingConflict).toBeNull();
    expect(onOutcome).toHaveBeenCalledWith(expect.objectContaining({ kind: 'success' }));
  });
});

describe('uninstall reports', () => {
  it('keeps failed reports in the queue for the next run, and a run drops an entry after five failures', async () => {
    const cloud = fakeCloud();
    useAuthStore.setState({ session: { accessToken: 't', expiresAt: '', user: { id: 'u1' } } } as never);
    cloud.override((call) => (call.path.endsWith('/installations/uninstall') ? cloud.failure(500, 'INTERNAL_ERROR') : null));
    cloud.onCommand('uninstall_skills', (args) => args.paths);
    const removed = await uninstallWithCloudReport({
      paths: ['/h/.claude/skills/pdf'],
      workspaceId: 'ws1',
      cloudSkillId: 'sk1',
      installations: [
        { instanceId: 'claude', localPath: '/h/.claude/skills/pdf' },
        { instanceId: 'codex', localPath: '/h/.codex/skills/pdf' },
      ],
    });
    expect(removed).toEqual(['/h/.claude/skills/pdf']);
    await vi.waitFor(() => expect(cloud.calls.filter((c) => c.path.endsWith('/uninstall'))).toHaveLength(2));
    expect(readCleanupQueue().map((e) => [e.instanceId, e.attempts, e.ownerUserId])).toEqual([
      ['claude', 0, 'u1'],
      ['codex', 0, 'u1'],
    ]);
    await runCleanupQueue('u2', null);
    expect(cloud.calls.filter((c) => c.path.endsWith('/uninstall'))).toHaveLength(2);
    for (let run = 0; run < 5; run += 1) await runCleanupQueue('u1', null);
    expect(readCleanupQueue()).toEqual([]);
    expect(localStorage.getItem(CLEANUP_QUEUE_KEY)).toBeNull();
  });

  it('drops malformed queue entries on reading', () => {
    localStorage.setItem(
      CLEANUP_QUEUE_KEY,
      JSON.stringify([{ workspaceId: 'w', skillId: 's', deviceId: 'd', instanceId: 'i', localPath: '/p', attempts: '1' }, { workspaceId: 'w' }, 5]),
    );
    expect(readCleanupQueue()).toEqual([]);
    localStorage.setItem(CLEANUP_QUEUE_KEY, '{not json');
    expect(readCleanupQueue()).toEqual([]);
  });
});

describe('installed chips', () => {
  it.each([
    [{ container: 400, label: 40, chips: [60, 60, 60, 60], more: 30, add: 30 }, 4],
    [{ container: 260, label: 40, chips: [60, 60, 60, 60], more: 30, add: 30 }, 2],
    [{ container: 50, label: 40, chips: [60, 60], more: 30, add: 30 }, 0],
    [{ container: null, label: 40, chips: [60, 60], more: 30, add: 30 }, 2],
    [{ container: 100, label: 40, chips: [60, null], more: 30, add: 30 }, 2],
  ])('%j shows %s chips', (widths, count) => expect(visibleChipCount(widths)).toBe(count));
});
