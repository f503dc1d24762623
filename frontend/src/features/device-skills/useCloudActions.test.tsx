import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost, stubIpc } from '../../bridge/testHost';
import type { CatalogEntry, CloudVersion } from '../../cloud';
import { toCatalogEntry } from '../../cloud/client/records';
import { resetCloudClientForTests } from '../../cloud/client/request';
import { stubService } from '../../cloud/client/testService';
import { resetTokensForTests } from '../../cloud/client/tokens';
import { useAuthStore } from '../../cloud/session/authStore';
import { installSessionHooks } from '../../cloud/session/session';
import { personalSpaceImage, resetWorkspaceAvatarsForTests } from '../../cloud/workspaces/WorkspaceAvatar';
import '../../i18n';
import { useSettingsStore, type WorkspaceRecord } from '../../stores';
import { libraryView } from '../../stores/fixtures.testing';
import { ToastProvider } from '../../ui';
import { libraryRecord } from './records';
import { CloudDialogs } from './CloudDialogs';
import { SkillPreviewDialog } from './deferredDialogs';
import { useCloudActions } from './useCloudActions';

type Actions = ReturnType<typeof useCloudActions>;
let actions: Actions;

function Harness({ userId, workspaces = [], entries = [] }: { userId: string | null; workspaces?: WorkspaceRecord[]; entries?: CatalogEntry[] }) {
  const current = useCloudActions({
    userId,
    workspaces,
    agents: [],
    scopedRecords: [],
    scope: 'global',
    selectedAgent: null,
    selectedProject: null,
    catalogue: { entries, ready: true },
    refreshRecords: async () => undefined,
    rescan: async () => undefined,
  });
  useEffect(() => {
    actions = current;
  });
  return <CloudDialogs cloud={current} />;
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
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeHost();
});

// The preview dialog's script is fetched on first use; here it is fetched before the cases draw it.
beforeAll(async () => {
  await SkillPreviewDialog.preload();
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

describe('adding a skill from a space', () => {
  it('signed out, answers with the sign-in hint and opens nothing', () => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    render(
      <ToastProvider>
        <Harness userId={null} />
      </ToastProvider>,
    );
    act(() => actions.openAddSkill());
    expect(toasts()).toContain('登录后可从云端空间添加技能。');
    expect(document.querySelector('.add-skill-dialog')).toBeNull();
  });

  it("previews an item's SKILL.md from its blobs, found in a subfolder, with its icon in the title and without its front matter", async () => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    resetTokensForTests();
    resetCloudClientForTests();
    installSessionHooks();
    installHost();
    useAuthStore.getState().setSession({ accessToken: 'AT', expiresAt: '2999-01-01T00:00:00Z', user: { id: 'u1' } });
    const docHash = 'd'.repeat(64);
    const { sent } = stubService((request) =>
      request.path === `/v1/blobs/${docHash}`
        ? new Response(new TextEncoder().encode('---\nname: csv-kit\ndescription: hidden meta\n---\n# CSV usage\n'))
        : new Response(null, { status: 404 }),
    );
    const entry = toCatalogEntry({
      skill: { id: 'sk1', workspaceId: 'ws1', name: 'csv-kit', slug: 'csv-kit', lifecycleStatus: 'active', updatedAt: '2024-01-01T00:00:00Z' },
      latestVersion: {
        id: 'v1',
        skillId: 'sk1',
        versionNo: 1,
        contentHash: 'c1',
        manifest: {
          rootPath: '',
          contentHash: 'c1',
          totalSize: 10,
          files: [
            { path: 'README.md', blobHash: 'e'.repeat(64), size: 5, mime: 'text/markdown', executable: false },
            { path: 'docs/SKILL.md', blobHash: docHash, size: 5, mime: 'text/markdown', executable: false },
          ],
        },
      },
      installations: [],
    });
    const workspace = { id: 'ws1', name: '个人', workspaceType: 'personal', role: 'owner' } as WorkspaceRecord;
    render(
      <ToastProvider>
        <Harness userId="u1" workspaces={[workspace]} entries={[entry]} />
      </ToastProvider>,
    );
    act(() => actions.openAddSkill());
    fireEvent.click(await screen.findByRole('button', { name: 'csv-kit' }));
    await screen.findByRole('heading', { name: 'CSV usage' });
    const dialog = document.querySelector('.skill-preview-dialog') as HTMLElement;
    expect(dialog.querySelector('.skill-preview-dialog__title .skill-preview-dialog__icon')).toBeTruthy();
    expect(dialog.querySelector('.skill-preview-dialog__title')?.textContent).toContain('csv-kit');
    expect(dialog.textContent).not.toContain('hidden meta');
    expect(sent.map((r) => r.path)).toContain(`/v1/blobs/${docHash}`);
  });
});

describe('the upload space picker', () => {
  const signIn = () => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    resetTokensForTests();
    resetCloudClientForTests();
    resetWorkspaceAvatarsForTests();
    installSessionHooks();
    installHost();
    useAuthStore.getState().setSession({ accessToken: 'AT', expiresAt: '2999-01-01T00:00:00Z', user: { id: 'u1' } });
  };
  const space = (id: string, name: string, workspaceType: string, avatarUrl: string | null) =>
    ({ id, name, workspaceType, role: 'member', avatarUrl }) as WorkspaceRecord;
  const local = libraryRecord(libraryView({ id: 'notes', title: 'notes' }));
  // Each option of the picker: its label and what its icon shows (an image address or a letter).
  const options = () =>
    [...document.querySelectorAll('.agent-target-dialog--space-picker .agent-target-dialog__option')].map((option) => {
      const avatar = option.querySelector('.workspace-avatar');
      return [
        option.querySelector('.agent-target-dialog__label')?.textContent,
        avatar?.tagName === 'IMG' ? avatar.getAttribute('src') : avatar?.textContent,
      ];
    });

  it("shows every space with its avatar: the spaces' own images fetched with the token, else the personal image or the letter", async () => {
    signIn();
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => `blob:quillmere/${(blob as Blob).size}`);
    const { sent } = stubService((request) => {
      if (request.path === '/v1/workspaces/p1/avatar') return new Response(new Uint8Array([1]));
      if (request.path === '/v1/workspaces/t1/avatar') return new Response(new Uint8Array([1, 2]));
      return new Response(null, { status: 404 });
    });
    const workspaces = [
      space('p1', '个人', 'personal', '/v1/workspaces/p1/avatar'),
      space('t1', 'design', 'team', '/v1/workspaces/t1/avatar'),
      space('c1', 'circle', 'creator', null),
    ];
    render(
      <ToastProvider>
        <Harness userId="u1" workspaces={workspaces} />
      </ToastProvider>,
    );
    act(() => actions.startUpload(local));
    await act(async () => {});
    expect(options()).toEqual([
      ['个人空间', 'blob:quillmere/1'],
      ['design', 'blob:quillmere/2'],
      ['circle', 'C'],
    ]);
    expect([...document.querySelectorAll('.agent-target-dialog__group')].map((node) => node.textContent)).toEqual(['团队空间', '技能圈']);
    const avatarCalls = sent.filter((request) => request.path.endsWith('/avatar'));
    expect(avatarCalls.map((request) => request.headers.get('Authorization'))).toEqual(['Bearer AT', 'Bearer AT']);
  });

  it('without a personal workspace, offers the personal choice with the personal-space image', async () => {
    signIn();
    stubService(() => new Response(null, { status: 404 }));
    render(
      <ToastProvider>
        <Harness userId="u1" workspaces={[space('t1', 'design', 'team', null)]} />
      </ToastProvider>,
    );
    act(() => actions.startUpload(local));
    expect(options()).toEqual([
      ['个人空间', personalSpaceImage],
      ['design', 'D'],
    ]);
  });
});
