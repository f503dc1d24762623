import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentInstance } from '../../bridge';
import { installHost, removeHost, stubIpc, type IpcCall } from '../../bridge/testHost';
import '../../i18n';
import { groupScannedSkills, useSettingsStore } from '../../stores';
import { deployment, libraryView, scanned } from '../../stores/fixtures.testing';
import { ToastProvider } from '../../ui';
import { DeploymentDialogs } from './DeploymentDialogs';
import { buildRecords, type PageRecord } from './records';
import { useDeploymentFlows, type DeploymentFlows, type FlowContext } from './useDeploymentFlows';

const agent = (toolType: string): AgentInstance => ({
  instanceId: toolType,
  toolType,
  version: null,
  adapter: toolType,
  skillDirs: [`/h/.${toolType}/skills`],
  configDir: `/h/.${toolType}`,
  binaryPath: null,
  detectionSources: [],
});

const views = [
  libraryView({
    id: 'pdf',
    relPath: 'pdf-tools',
    title: 'pdf-tools',
    deployments: [
      deployment({ targetPath: '/h/.claude-code/skills/pdf-tools', toolType: 'claude-code', agentInstanceId: 'claude-code', librarySkillId: 'pdf' }),
    ],
  }),
  libraryView({
    id: 'other',
    relPath: 'team/pdf-tools',
    title: 'other pdf',
    deployments: [deployment({ targetPath: '/h/.cursor/skills/pdf-tools', toolType: 'cursor', agentInstanceId: 'cursor', librarySkillId: 'other' })],
  }),
];
const groups = groupScannedSkills([scanned({ path: '/h/.codex/skills/csv-tools', slug: 'csv', name: 'csv-tools', agentToolType: 'codex' })]);
const records = buildRecords(views, groups);
const byName = (name: string) => records.find((record) => record.skill.name === name) as PageRecord;

let flows: DeploymentFlows;
const refreshRecords = vi.fn(async () => undefined);
const rescan = vi.fn(async () => undefined);

function expose(current: DeploymentFlows) {
  flows = current;
}

function Harness(props: Partial<FlowContext>) {
  const current = useDeploymentFlows({
    records,
    views,
    agents: [agent('claude-code'), agent('codex'), agent('cursor')],
    projectSources: [],
    userId: null,
    selectedAgent: null,
    selectedProject: null,
    refreshRecords,
    rescan,
    ...props,
  });
  useEffect(() => expose(current));
  return <DeploymentDialogs flows={current} />;
}

function setup(answer: (call: IpcCall) => unknown, props: Partial<FlowContext> = {}) {
  installHost();
  const ipc = stubIpc((call) => {
    const value = answer(call);
    return typeof value === 'string' && value.startsWith('!')
      ? new Response(value.slice(1), { status: 500 })
      : new Response(JSON.stringify(value ?? null));
  });
  render(
    <ToastProvider>
      <Harness {...props} />
    </ToastProvider>,
  );
  return ipc;
}

const calls = (ipc: { calls: IpcCall[] }, command: string) => ipc.calls.filter((call) => call.command === command).map((call) => call.args);
const toasts = () => [...document.querySelectorAll('.ui-toast__message')].map((node) => node.textContent);
const option = (label: string) =>
  screen.getAllByRole('checkbox').find((box) => box.closest('label')?.textContent?.includes(label)) as HTMLInputElement;
const flush = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  useSettingsStore.setState({ locale: 'zh-CN' });
  refreshRecords.mockClear();
  rescan.mockClear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('installing a library skill', () => {
  it('disables the agent that holds it and installs into the chosen one', async () => {
    const ipc = setup((call) => (call.command === 'add_library_skill_deployment' ? [{ success: true, error: null }] : null));
    act(() => flows.openInstall(byName('pdf-tools'), 'agent'));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('安装「pdf-tools」')).toBeTruthy();
    expect(option('Claude Code').disabled).toBe(true);
    expect(option('Claude Code').closest('label')?.textContent).toContain('已安装到该工具');
    const confirm = within(dialog).getByRole('button', { name: '确认安装' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    fireEvent.click(option('Codex'));
    fireEvent.click(confirm);
    await flush();
    expect(calls(ipc, 'add_library_skill_deployment')).toEqual([
      { librarySkillId: 'pdf', targetInstanceIds: ['codex'], targetProjectRoots: [], replaceConflicts: false, ownerUserId: null },
    ]);
    expect(toasts()).toContain('已将「pdf-tools」安装到 1 个工具。');
    expect(screen.queryByRole('dialog')).toBeNull();
    // The new folder is scanned (and so watched) without waiting for a change on disk.
    expect(rescan).toHaveBeenCalledTimes(1);
  });

  it('asks before replacing a same-named skill in the chosen agent; confirming sends replaceConflicts', async () => {
    const ipc = setup((call) => (call.command === 'add_library_skill_deployment' ? [{ success: true, error: null }] : null));
    act(() => flows.openInstall(byName('pdf-tools'), 'agent'));
    fireEvent.click(option('Cursor'));
    fireEvent.click(screen.getByRole('button', { name: '确认安装' }));
    expect(screen.getByText('已有同名技能在工具中')).toBeTruthy();
    expect(calls(ipc, 'add_library_skill_deployment')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: '覆盖已有技能' }));
    await flush();
    expect(calls(ipc, 'add_library_skill_deployment')[0]).toMatchObject({ targetInstanceIds: ['cursor'], replaceConflicts: true });
  });

  it.each([
    ['a plain back-end text shows the partial fallback', 'could not create /h/.codex/skills: not a directory', '部分目标安装失败，请刷新后重试。'],
    ['a skill-folder code shows its explanation', 'not-a-dir: /h/.codex/skills', '技能路径不是目录，无法读取。'],
  ])('a failed target: %s', async (_case, error, shown) => {
    setup((call) => (call.command === 'add_library_skill_deployment' ? [{ success: false, error }] : null));
    act(() => flows.openInstall(byName('pdf-tools'), 'agent'));
    fireEvent.click(option('Codex'));
    fireEvent.click(screen.getByRole('button', { name: '确认安装' }));
    await flush();
    expect(toasts()).toEqual([shown]);
  });
});

describe('removing and copying', () => {
  it('asks before an agent-view uninstall that deletes the library folder, with the targets and their modified marks', async () => {
    const modified = libraryView({
      id: 'pdf',
      relPath: 'pdf-tools',
      title: 'pdf-tools',
      deployments: [
        deployment({
          targetPath: '/h/.claude-code/skills/pdf-tools',
          toolType: 'claude-code',
          agentInstanceId: 'claude-code',
          librarySkillId: 'pdf',
        }),
        deployment({
          id: 'copy',
          targetPath: '/h/.claude-code/skills/pdf-copy',
          toolType: 'claude-code',
          agentInstanceId: 'claude-code',
          librarySkillId: 'pdf',
          mode: 'copy',
          healthStatus: 'locally_modified',
        }),
      ],
    });
    const onlyHere = buildRecords([modified], groups).find((record) => record.skill.name === 'pdf-tools') as PageRecord;
    const ipc = setup(() => null, { selectedAgent: 'claude-code' });
    act(() => flows.uninstall(onlyHere));
    await flush();
    expect(calls(ipc, 'remove_from_library')).toEqual([]);
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('确定卸载「pdf-tools」吗？将删除本机文件与全部安装，云端技能不受影响。')).toBeTruthy();
    expect([...dialog.querySelectorAll('li')].map((item) => item.textContent)).toEqual([
      '/h/.claude-code/skills/pdf-tools',
      '/h/.claude-code/skills/pdf-copy（有本地修改，删除后不可恢复）',
    ]);
    fireEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    await flush();
    expect(calls(ipc, 'remove_from_library')).toEqual([]);

    act(() => flows.uninstall(onlyHere));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '卸载' }));
    await flush();
    expect(calls(ipc, 'remove_from_library')).toEqual([{ librarySkillId: 'pdf' }]);
    expect(toasts()).toContain('已删除「pdf-tools」（含全部安装）。');
  });

  it("removes only this agent's deployments, without asking, when another agent still holds the skill", async () => {
    const shared = libraryView({
      id: 'pdf',
      relPath: 'pdf-tools',
      title: 'pdf-tools',
      deployments: [
        deployment({
          id: 'a',
          targetPath: '/h/.claude-code/skills/pdf-tools',
          toolType: 'claude-code',
          agentInstanceId: 'claude-code',
          librarySkillId: 'pdf',
        }),
        deployment({ id: 'b', targetPath: '/h/.codex/skills/pdf-tools', toolType: 'codex', agentInstanceId: 'codex', librarySkillId: 'pdf' }),
      ],
    });
    const record = buildRecords([shared], groups).find((r) => r.skill.name === 'pdf-tools') as PageRecord;
    const ipc = setup(() => null, { selectedAgent: 'claude-code' });
    act(() => flows.uninstall(record));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(calls(ipc, 'remove_from_library')).toEqual([]);
    expect(calls(ipc, 'remove_deployment')).toEqual([{ librarySkillId: 'pdf', deploymentId: 'a' }]);
  });

  it('shows no success when the back end refuses every scanned folder', async () => {
    const ipc = setup((call) => (call.command === 'uninstall_skills' ? [] : null));
    act(() => flows.uninstall(byName('csv-tools')));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '卸载' }));
    await flush();
    expect(calls(ipc, 'uninstall_skills')).toEqual([{ paths: ['/h/.codex/skills/csv-tools'], customRoots: [] }]);
    expect(toasts()).toEqual([]);
    expect(rescan).not.toHaveBeenCalled();
  });

  it('copies a scan-only skill to the chosen agents without any deployment', async () => {
    const ipc = setup((call) => (call.command === 'copy_skill_to_agents' ? { copied: ['/h/.claude-code/skills/csv-tools'], errors: [] } : null));
    act(() => flows.openInstall(byName('csv-tools'), 'agent'));
    expect(screen.getByText('安装技能')).toBeTruthy();
    fireEvent.click(option('Claude Code'));
    fireEvent.click(screen.getByRole('button', { name: '复制' }));
    await flush();
    expect(calls(ipc, 'copy_skill_to_agents')).toEqual([
      { sourcePath: '/h/.codex/skills/csv-tools', agentInstanceIds: ['claude-code'], projectRoots: [] },
    ]);
    expect(calls(ipc, 'add_library_skill_deployment')).toEqual([]);
    expect(toasts()).toContain('已将「csv-tools」复制到 1 个目标。');
  });

  it('shows the empty message and keeps confirm disabled with no agents and no projects', () => {
    setup(() => null, { agents: [] });
    act(() => flows.openInstall(byName('pdf-tools'), null));
    expect(screen.getByText('尚未发现可安装的工具或项目。')).toBeTruthy();
    expect((screen.getByRole('button', { name: '确认安装' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
