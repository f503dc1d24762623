import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerJson, installHost, removeHost, stubIpc } from '../../bridge/testHost';
import type { CatalogEntry } from '../../cloud';
import { newestClientEvent, resetErrorMemoryForTests } from '../../cloud/errors/events';
import '../../i18n';
import { useDetectedAgentsStore, useSettingsStore } from '../../stores';
import { ToastProvider } from '../../ui';
import { useSpaceInstall } from './SpaceInstall';
import type { SpaceKind } from './useSpacePage';

const entry = { skill: { id: 's1', name: 'Notes', workspaceId: 'w1' }, latestVersion: null, installations: [] } as unknown as CatalogEntry;

let openInstall: (record: CatalogEntry) => void;
function Harness({ kind }: { kind: SpaceKind }) {
  const install = useSpaceInstall(kind, 'u1', { id: 'w1', workspaceType: kind === 'personal' ? 'personal' : 'team' }, async () => undefined);
  useEffect(() => {
    openInstall = install.open;
  });
  return install.dialogs;
}

const toasts = () => [...document.querySelectorAll('.ui-toast__message')].map((node) => node.textContent);

// The scan of this computer answers when the test says so, with success or with a failure.
function pendingScan() {
  let finish: (ok: boolean) => void = () => undefined;
  const answer = new Promise<boolean>((resolve) => (finish = resolve));
  stubIpc(async (call) => {
    if (call.command !== 'scan_agents')
      return answerJson(call.command === 'get_skill_scan_state' ? { firstSeen: {}, lastScanPaths: [] } : null)(call);
    return (await answer) ? answerJson({ agents: [], skills: [], issues: [] })(call) : new Response('scanner unavailable', { status: 500 });
  });
  return (ok: boolean) => act(async () => finish(ok));
}

async function openWithoutAgents(kind: SpaceKind) {
  useSettingsStore.setState({ locale: 'zh-CN' });
  useDetectedAgentsStore.setState({ detectedAgents: [] });
  installHost();
  resetErrorMemoryForTests();
  render(
    <ToastProvider>
      <Harness kind={kind} />
    </ToastProvider>,
  );
  act(() => openInstall(entry));
  expect(await screen.findByText('尚未发现可安装的工具技能目录。')).toBeTruthy();
  return screen.getByRole('button', { name: '扫描工具' });
}

afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('installing with no agent found', () => {
  it('the personal space scans quietly and reports only a failure, as the personal scan', async () => {
    const finish = pendingScan();
    const button = await openWithoutAgents('personal');
    fireEvent.click(button);
    await act(async () => {});
    expect(toasts()).toEqual([]);
    expect(button.getAttribute('aria-busy')).toBe('true');
    await finish(false);
    expect(toasts()).toEqual(['扫描失败，请稍后重试。']);
    expect(newestClientEvent()?.flow).toBe('personal-scan-targets');
  });

  it('a team space runs the scan the user sees: the progress toast and a busy button until it ends', async () => {
    const finish = pendingScan();
    const button = await openWithoutAgents('team');
    fireEvent.click(button);
    await act(async () => {});
    expect(toasts()).toEqual(['全局扫描中']);
    expect(button.getAttribute('aria-busy')).toBe('true');
    await finish(true);
    expect(toasts()).toEqual([]);
    expect(screen.getByRole('button', { name: '扫描工具' }).getAttribute('aria-busy')).not.toBe('true');
  });
});
