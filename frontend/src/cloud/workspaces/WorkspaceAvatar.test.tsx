import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../../bridge/testHost';
import { defaultUserAvatar, placeholderColor } from '../../ui/placeholderAvatar';
import { resetCloudClientForTests } from '../client/request';
import { jsonAnswer, stubService } from '../client/testService';
import { resetTokensForTests } from '../client/tokens';
import { useAuthStore } from '../session/authStore';
import { installSessionHooks } from '../session/session';
import { WorkspaceAvatar, personalSpaceImage, resetWorkspaceAvatarsForTests } from './WorkspaceAvatar';

beforeEach(() => {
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

describe('placeholder avatars', () => {
  it('colours a seed by its UTF-16 code units, an empty seed as "team"', () => {
    // "ab": (97 × 31 + 98) = 3105 → 3105 mod 360 = 225.
    expect(placeholderColor('ab')).toBe('hsl(225deg 62% 52%)');
    expect(placeholderColor('')).toBe(placeholderColor('team'));
    // Past 32 bits the hash wraps as an unsigned number.
    let h = 0;
    for (const unit of 'workspace-0123456789') h = (h * 31 + unit.charCodeAt(0)) % 2 ** 32;
    expect(placeholderColor('workspace-0123456789')).toBe(`hsl(${h % 360}deg 62% 52%)`);
  });

  it('draws the default user avatar as a 96 × 96 rounded square of the seed colour, "guest" without one', () => {
    const svg = decodeURIComponent(defaultUserAvatar('u1').replace('data:image/svg+xml;charset=utf-8,', ''));
    expect(svg).toContain('width="96" height="96"');
    expect(svg).toContain(`<rect width="96" height="96" rx="20" fill="${placeholderColor('u1')}"/>`);
    expect(defaultUserAvatar(null)).toBe(defaultUserAvatar('guest'));
  });
});

describe('workspace avatar', () => {
  it("fetches the space's avatar with the user's token once and shows it as an object URL", async () => {
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:quillmere/avatar-1');
    const { sent } = stubService((request) =>
      request.path === '/v1/workspaces/t1/avatar' ? new Response(new Uint8Array([1, 2, 3])) : jsonAnswer({}, 404),
    );
    const team = { id: 't1', name: 'design', workspaceType: 'team', avatarUrl: '/v1/workspaces/t1/avatar' };
    const first = render(<WorkspaceAvatar workspace={team} />);
    await act(async () => {});
    expect(first.container.querySelector('img')?.getAttribute('src')).toBe('blob:quillmere/avatar-1');
    const calls = sent.filter((r) => r.path === '/v1/workspaces/t1/avatar');
    expect(calls).toHaveLength(1);
    expect(calls[0]!.headers.get('Authorization')).toBe('Bearer AT');
    first.unmount();
    // Shown again (another list, another page): the same image in the first frame, no request.
    const again = render(<WorkspaceAvatar workspace={team} />);
    expect(again.container.querySelector('img')?.getAttribute('src')).toBe('blob:quillmere/avatar-1');
    expect(sent.filter((r) => r.path === '/v1/workspaces/t1/avatar')).toHaveLength(1);
    expect(create).toHaveBeenCalledTimes(1);
  });

  it('falls back to the personal-space image, else to the letter on the colour of the id', async () => {
    stubService(() => jsonAnswer({ message: 'gone' }, 404));
    const personal = render(<WorkspaceAvatar workspace={{ id: 'p1', name: '个人', workspaceType: 'personal', avatarUrl: null }} />);
    expect(personal.container.querySelector('img')?.getAttribute('src')).toBe(personalSpaceImage);
    const broken = render(<WorkspaceAvatar workspace={{ id: 't2', name: ' ops', workspaceType: 'team', avatarUrl: '/v1/workspaces/t2/avatar' }} />);
    await act(async () => {});
    const letter = broken.container.querySelector('.workspace-avatar--letter') as HTMLElement;
    expect(letter.textContent).toBe('O');
    const expected = document.createElement('span');
    expected.style.background = placeholderColor('t2');
    expect(letter.style.background).toBe(expected.style.background);
    expect(broken.container.querySelector('img')).toBeNull();
  });
});
