import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../../bridge/testHost';
import type { CatalogEntry, CloudWorkspace } from '../../cloud';
import { resetCloudClientForTests } from '../../cloud/client/request';
import { stubService } from '../../cloud/client/testService';
import { resetTokensForTests } from '../../cloud/client/tokens';
import { useAuthStore } from '../../cloud/session/authStore';
import { installSessionHooks } from '../../cloud/session/session';
import { resetWorkspaceAvatarsForTests } from '../../cloud/workspaces/WorkspaceAvatar';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { placeholderColor } from '../../ui/placeholderAvatar';
import { PublishPicker, type Publishing } from './usePublishToWorkspaces';

const space = (id: string, name: string, workspaceType: CloudWorkspace['workspaceType'], avatarUrl: string | null) =>
  ({ id, name, workspaceType, role: 'member', avatarUrl }) as CloudWorkspace;
const entry = (id: string) => ({ skill: { id, name: id } }) as CatalogEntry;

// The picker as a page drives it: which skill is being published and what confirming does.
function publishing(kind: 'team' | 'circle', pendingRecord: CatalogEntry | null, confirm = vi.fn()) {
  const keys =
    kind === 'team'
      ? {
          title: 'personalSkills.publishPickTeamTitle',
          description: 'personalSkills.publishPickTeamDescription',
          confirm: 'personalSkills.publishPickTeamConfirm',
        }
      : {
          title: 'personalSkills.publishPickCircleTitle',
          description: 'personalSkills.publishPickCircleDescription',
          confirm: 'personalSkills.publishPickCircleConfirm',
        };
  return { pendingRecord, keys, busy: false, close: vi.fn(), confirm } as unknown as Publishing;
}

// Each option: its label and what its icon shows (an image address, or a letter and its colour).
const options = () =>
  [...document.querySelectorAll('.agent-target-dialog__option')].map((option) => {
    const avatar = option.querySelector('.workspace-avatar') as HTMLElement | null;
    return [
      option.querySelector('.agent-target-dialog__label')?.textContent,
      avatar?.tagName === 'IMG' ? avatar.getAttribute('src') : `${avatar?.textContent} ${avatar?.style.background}`,
    ];
  });
const painted = (colour: string) => {
  const probe = document.createElement('span');
  probe.style.background = colour;
  return probe.style.background;
};

beforeEach(() => {
  useSettingsStore.setState({ locale: 'zh-CN' });
  resetTokensForTests();
  resetCloudClientForTests();
  resetWorkspaceAvatarsForTests();
  installSessionHooks();
  installHost();
  useAuthStore.getState().setSession({ accessToken: 'AT', expiresAt: '2999-01-01T00:00:00Z', user: { id: 'u1' } });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeHost();
});

describe('team and circle pickers', () => {
  it.each(['team', 'circle'] as const)('the %s picker shows each workspace with its avatar', async (kind) => {
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:quillmere/t1-avatar');
    const { sent } = stubService((request) =>
      request.path === '/v1/workspaces/t1/avatar' ? new Response(new Uint8Array([7])) : new Response(null, { status: 404 }),
    );
    const targets = [space('t1', 'design', kind === 'team' ? 'team' : 'creator', '/v1/workspaces/t1/avatar'), space('t2', 'ops', 'team', null)];
    render(<PublishPicker publishing={publishing(kind, entry('s1'))} targets={targets} />);
    await act(async () => {});
    expect(options()).toEqual([
      ['design', 'blob:quillmere/t1-avatar'],
      ['ops', `O ${painted(placeholderColor('t2'))}`],
    ]);
    expect(sent.find((request) => request.path === '/v1/workspaces/t1/avatar')?.headers.get('Authorization')).toBe('Bearer AT');
  });

  it('passes the chosen workspaces in the order given, and starts empty at the next opening', () => {
    stubService(() => new Response(null, { status: 404 }));
    const confirm = vi.fn();
    const targets = [space('a', 'alpha', 'team', null), space('b', 'beta', 'team', null), space('c', 'gamma', 'team', null)];
    const view = render(<PublishPicker publishing={publishing('team', entry('s1'), confirm)} targets={targets} />);
    fireEvent.click(screen.getByRole('checkbox', { name: /gamma/ }));
    fireEvent.click(screen.getByRole('checkbox', { name: /alpha/ }));
    fireEvent.click(screen.getByRole('button', { name: '确认发布' }));
    expect(confirm.mock.calls[0]![0].map((w: CloudWorkspace) => w.id)).toEqual(['a', 'c']);

    view.rerender(<PublishPicker publishing={publishing('team', null, confirm)} targets={targets} />);
    view.rerender(<PublishPicker publishing={publishing('team', entry('s2'), confirm)} targets={targets} />);
    expect(screen.getAllByRole('checkbox').filter((box) => (box as HTMLInputElement).checked)).toEqual([]);
  });
});
