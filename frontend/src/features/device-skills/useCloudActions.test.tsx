import { act, render } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost, stubIpc } from '../../bridge/testHost';
import type { CloudVersion } from '../../cloud';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { libraryView } from '../../stores/fixtures.testing';
import { ToastProvider } from '../../ui';
import { libraryRecord } from './records';
import { useCloudActions } from './useCloudActions';

type Actions = ReturnType<typeof useCloudActions>;
let actions: Actions;

function Harness({ userId }: { userId: string | null }) {
  const current = useCloudActions({
    userId,
    workspaces: [],
    agents: [],
    scopedRecords: [],
    scope: 'global',
    selectedAgent: null,
    selectedProject: null,
    catalogue: { entries: [], ready: true },
    refreshRecords: async () => undefined,
    rescan: async () => undefined,
  });
  useEffect(() => {
    actions = current;
  });
  return <>{current.dialogs}</>;
}

const attributed = (baseVersion: string) =>
  libraryRecord(
    libraryView({
      id: 'lib-pdf',
      title: 'pdf-tools',
      attribution: {
        librarySkillId: 'lib-pdf',
        ownerUserId: 'u1',
        cloudSkillId: 'cs-pdf',
        workspaceId: 'ws1',
        workspaceType: 'personal',
        baseVersion,
        baseHash: 'h1',
        latestCloudVersion: 'v2',
        latestCloudHash: 'h2',
        listingHash: null,
        createdAt: '',
        updatedAt: '',
      },
    }),
  );

const version = (id: string, versionNo: number) => ({ id, versionNo }) as CloudVersion;
const toasts = () => [...document.querySelectorAll('.ui-toast__message')].map((node) => node.textContent);

afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('resetting a skill to its base version', () => {
  it.each([
    ['a base version the cloud no longer lists', 'u1', 'v3'],
    ['nobody signed in', null, 'v1'],
  ])('refuses with %s and touches nothing', async (_case, userId, base) => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    installHost();
    const ipc = stubIpc();
    render(
      <ToastProvider>
        <Harness userId={userId} />
      </ToastProvider>,
    );
    let done = true;
    await act(async () => {
      done = await actions.reset(attributed(base), [version('v1', 1), version('v2', 2)]);
    });
    expect(done).toBe(false);
    expect(toasts()).toContain('未能定位该技能本地所属的云端版本，暂时无法重置。');
    expect(ipc.calls.map((call) => call.command)).not.toContain('update_managed_cloud_skill');
  });
});
