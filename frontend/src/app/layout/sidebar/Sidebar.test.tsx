import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost, stubIpc } from '../../../bridge/testHost';
import { resetCloudClientForTests } from '../../../cloud/client/request';
import { stubService } from '../../../cloud/client/testService';
import { resetTokensForTests } from '../../../cloud/client/tokens';
import { useAuthStore } from '../../../cloud/session/authStore';
import { installSessionHooks } from '../../../cloud/session/session';
import { creatorBadgeImage, personalSpaceImage, resetWorkspaceAvatarsForTests } from '../../../cloud/workspaces/WorkspaceAvatar';
import '../../../i18n';
import { useSettingsStore, useWorkspaceStore, type WorkspaceRecord } from '../../../stores';
import { ToastProvider } from '../../../ui';
import { SidebarNavigation } from './Sidebar';

const space = (id: string, name: string, workspaceType: WorkspaceRecord['workspaceType'], avatarUrl: string | null) =>
  ({ id, name, workspaceType, role: 'owner', avatarUrl }) as WorkspaceRecord;

// Each space entry of the sidebar: its label and what its avatar shows (an image address or a letter).
const entries = () =>
  [...document.querySelectorAll('.sidebar__assets-list .sidebar__asset-item')].map((item) => {
    const avatar = item.querySelector('.workspace-avatar');
    return [item.querySelector('.sidebar__scope-label')?.textContent, avatar?.tagName === 'IMG' ? avatar.getAttribute('src') : avatar?.textContent];
  });

function signIn(workspaces: WorkspaceRecord[]) {
  useAuthStore.getState().setSession({ accessToken: 'AT', expiresAt: '2999-01-01T00:00:00Z', user: { id: 'u1' } });
  useWorkspaceStore.getState().activateWorkspaceScope('u1');
  useWorkspaceStore.getState().replaceWorkspaces('u1', workspaces);
}

async function showSidebar() {
  render(
    <ToastProvider>
      <SidebarNavigation />
    </ToastProvider>,
  );
  await act(async () => {});
}

beforeEach(() => {
  useSettingsStore.setState({ locale: 'zh-CN' });
  resetTokensForTests();
  resetCloudClientForTests();
  resetWorkspaceAvatarsForTests();
  installSessionHooks();
  installHost();
  stubIpc();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  useWorkspaceStore.getState().resetWorkspaces();
  useAuthStore.getState().setSession(null);
  removeHost();
});

describe('sidebar space entries', () => {
  it("show the personal space's own avatar and each team's, fetched once with the user's token", async () => {
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => `blob:quillmere/${(blob as Blob).size}`);
    const { sent } = stubService((request) => {
      const sizes: Record<string, number> = { '/v1/workspaces/p1/avatar': 1, '/v1/workspaces/t1/avatar': 2, '/v1/workspaces/c1/avatar': 3 };
      const size = sizes[request.path];
      return size ? new Response(new Uint8Array(size)) : new Response(null, { status: 404 });
    });
    signIn([
      space('p1', '我的', 'personal', '/v1/workspaces/p1/avatar'),
      space('t1', 'design', 'team', '/v1/workspaces/t1/avatar'),
      space('t2', 'ops', 'team', null),
      space('c1', 'circle', 'creator', '/v1/workspaces/c1/avatar'),
    ]);
    await showSidebar();
    expect(entries()).toEqual([
      ['个人空间', 'blob:quillmere/1'],
      ['design', 'blob:quillmere/2'],
      ['ops', 'O'],
      ['circle', 'blob:quillmere/3'],
    ]);
    const avatarCalls = sent.filter((request) => request.path.endsWith('/avatar'));
    expect(avatarCalls.map((request) => request.path).sort()).toEqual([
      '/v1/workspaces/c1/avatar',
      '/v1/workspaces/p1/avatar',
      '/v1/workspaces/t1/avatar',
    ]);
    expect(avatarCalls.every((request) => request.headers.get('Authorization') === 'Bearer AT')).toBe(true);
    const badge = document.querySelector('.sidebar__creator-badge');
    expect([badge?.getAttribute('src'), badge?.getAttribute('alt'), badge?.getAttribute('title')]).toEqual([creatorBadgeImage, '技能圈', '技能圈']);
  });

  it.each([
    ['a personal space without an avatar', [space('p1', '我的', 'personal', null)]],
    ['a personal avatar that fails to load', [space('p1', '我的', 'personal', '/v1/workspaces/p1/avatar')]],
    ['no personal space listed (signed out)', null],
  ])('show the built-in personal-space image for %s', async (_case, workspaces) => {
    stubService(() => new Response(null, { status: 500 }));
    if (workspaces) signIn(workspaces);
    await showSidebar();
    expect(entries()).toEqual([['个人空间', personalSpaceImage]]);
  });
});
