import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { argsOf, installHost, removeHost } from '../../bridge/testHost';
import type { CloudInvitation, CloudMember, CloudWorkspace } from '../../cloud';
import { resetCloudClientForTests } from '../../cloud/client/request';
import { jsonAnswer, stubService } from '../../cloud/client/testService';
import { resetTokensForTests } from '../../cloud/client/tokens';
import { useAuthStore } from '../../cloud/session/authStore';
import { installSessionHooks } from '../../cloud/session/session';
import { resetWorkspaceAvatarsForTests } from '../../cloud/workspaces/WorkspaceAvatar';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { ToastProvider } from '../../ui';
import { placeholderColor } from '../../ui/placeholderAvatar';
import { InvitePosterDialog } from './InvitePosterDialog';

// What the poster's drawing did to its canvas: each call with the fill colour it was made with.
interface Drawn {
  name: string;
  args: unknown[];
  fillStyle: unknown;
}

function recordCanvas(): Drawn[] {
  const drawn: Drawn[] = [];
  const state: Record<string | symbol, unknown> = {};
  const context = new Proxy(state, {
    get(target, property) {
      if (property in target) return target[property];
      return (...args: unknown[]) => {
        drawn.push({ name: String(property), args, fillStyle: target.fillStyle });
        return { addColorStop: () => undefined };
      };
    },
    set(target, property, value) {
      target[property] = value;
      return true;
    },
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as unknown as CanvasRenderingContext2D);
  return drawn;
}

// The page's images load at once here, except those the test makes fail.
function stubImages(failing: Set<string> = new Set()) {
  class LoadingImage {
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    crossOrigin: string | null = null;
    private source = '';
    get src() {
      return this.source;
    }
    set src(url: string) {
      this.source = url;
      queueMicrotask(() => (failing.has(url) ? this.onerror?.() : this.onload?.()));
    }
  }
  vi.stubGlobal('Image', LoadingImage);
}

const workspace: CloudWorkspace = {
  id: 't1',
  workspaceType: 'team',
  name: 'design',
  role: 'owner',
  memberCount: 2,
  updatedAt: '',
  description: null,
  avatarUrl: null,
  isDefault: false,
};
const invitation: CloudInvitation = {
  id: 'i1',
  workspaceId: 't1',
  code: 'ABC234',
  url: 'https://quillmere.example/join',
  role: 'member',
  expiresAt: null,
  createdBy: 'u-alice',
};
const alice: CloudMember = {
  userId: 'u-alice',
  username: 'alice',
  email: null,
  githubLogin: null,
  avatarUrl: null,
  role: 'owner',
  joinedAt: '',
};

const imageAt = (drawn: Drawn[], x: number, y: number) =>
  drawn.filter((call) => call.name === 'drawImage' && call.args[1] === x && call.args[2] === y).map((call) => (call.args[0] as { src: string }).src);
const texts = (drawn: Drawn[]) => drawn.filter((call) => call.name === 'fillText').map((call) => call.args[0]);
const filledSquare = (drawn: Drawn[], x: number, y: number, size: number) =>
  drawn.find((call) => call.name === 'fillRect' && call.args.join() === [x, y, size, size].join())?.fillStyle;

async function showPoster(props: { workspace?: CloudWorkspace; invitation?: CloudInvitation; inviter?: CloudMember | null }) {
  render(
    <ToastProvider>
      <InvitePosterDialog
        open
        workspace={props.workspace ?? workspace}
        invitation={props.invitation ?? invitation}
        inviter={props.inviter === undefined ? alice : props.inviter}
        onClose={() => undefined}
      />
    </ToastProvider>,
  );
  // Avatar downloads, image loads and the drawing after them.
  for (let i = 0; i < 5; i += 1) await act(async () => {});
}

beforeEach(() => {
  useSettingsStore.setState({ locale: 'zh-CN' });
  resetTokensForTests();
  resetCloudClientForTests();
  resetWorkspaceAvatarsForTests();
  installSessionHooks();
  installHost();
  useAuthStore.getState().setSession({ accessToken: 'AT', expiresAt: '2999-01-01T00:00:00Z', user: { id: 'u-me', username: 'me' } });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeHost();
});

describe('invitation poster avatars', () => {
  it("draws the inviter's and the workspace's own avatars, fetched with the user's token", async () => {
    const drawn = recordCanvas();
    stubImages();
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => `blob:quillmere/${(blob as Blob).size}`);
    const { sent } = stubService((request) => {
      if (request.path === '/v1/users/u-alice/avatar') return new Response(new Uint8Array([1]));
      if (request.path === '/v1/workspaces/t1/avatar') return new Response(new Uint8Array([1, 2]));
      return jsonAnswer({}, 404);
    });
    await showPoster({
      workspace: { ...workspace, avatarUrl: '/v1/workspaces/t1/avatar' },
      inviter: { ...alice, avatarUrl: `blob:${'a'.repeat(64)}` },
    });
    expect(imageAt(drawn, 162, 40)).toContain('blob:quillmere/1');
    expect(imageAt(drawn, 177, 240)).toContain('blob:quillmere/2');
    // The last drawing holds the images, not the letters.
    const last = drawn.slice(drawn.map((call) => call.name).lastIndexOf('clearRect'));
    expect(texts(last)).not.toContain('A');
    expect(texts(last)).not.toContain('D');
    expect(filledSquare(last, 162, 40, 56)).toBe(placeholderColor('u-alice'));
    for (const path of ['/v1/users/u-alice/avatar', '/v1/workspaces/t1/avatar']) {
      const calls = sent.filter((request) => request.path === path);
      expect(calls).toHaveLength(1);
      expect(calls[0]!.headers.get('Authorization')).toBe('Bearer AT');
    }
  });

  it.each([
    ['an inviter and a workspace without avatars', alice, invitation, 'A', placeholderColor('u-alice')],
    ['an inviter who is no longer a member: the signed-in user', null, invitation, 'M', placeholderColor('u-alice')],
    ['an invitation without its author: the colour of the workspace', alice, { ...invitation, createdBy: '' }, 'A', placeholderColor('t1')],
  ])('with %s, draws the first letters on the placeholder colours', async (_case, inviter, shown, letter, inviterColour) => {
    const drawn = recordCanvas();
    stubImages();
    stubService(() => jsonAnswer({}, 404));
    await showPoster({ inviter, invitation: shown });
    expect(imageAt(drawn, 162, 40)).toEqual([]);
    expect(filledSquare(drawn, 162, 40, 56)).toBe(inviterColour);
    expect(texts(drawn)).toContain(letter);
    expect(texts(drawn)).toContain('D');
    // The badge inside the QR code: the workspace's letter on the workspace's colour.
    const badge = drawn.findIndex((call) => call.name === 'fillText' && call.args[0] === 'D');
    const badgeFill = drawn
      .slice(0, badge)
      .reverse()
      .find((call) => call.name === 'fill');
    expect(badgeFill?.fillStyle).toBe(placeholderColor('t1'));
  });

  it('falls back to the letter when an avatar image cannot be loaded', async () => {
    const drawn = recordCanvas();
    stubImages(new Set(['https://images.example/alice.png']));
    stubService(() => jsonAnswer({}, 404));
    await showPoster({ inviter: { ...alice, avatarUrl: 'https://images.example/alice.png' } });
    expect(imageAt(drawn, 162, 40)).toEqual([]);
    expect(texts(drawn)).toContain('A');
    expect(document.querySelector('.invite-poster__failed')).toBeNull();
  });
});

describe('invitation poster sizes', () => {
  // The layout height the page gives the preview, and the resize observers watching it.
  function stubLayout(height: number, pixelRatio: number) {
    const layout = { height, pixelRatio };
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(() => layout.height);
    vi.spyOn(window, 'devicePixelRatio', 'get').mockImplementation(() => layout.pixelRatio);
    const observers: (() => void)[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly changed: () => void) {}
        observe() {
          observers.push(this.changed);
        }
        disconnect() {
          observers.splice(observers.indexOf(this.changed), 1);
        }
      },
    );
    return { layout, resized: () => act(async () => observers.forEach((changed) => changed())) };
  }

  // Each PNG encoding writes the size of the canvas it was made from.
  function stubEncoding() {
    const encoded: HTMLCanvasElement[] = [];
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation(function (this: HTMLCanvasElement, done: BlobCallback) {
      encoded.push(this);
      done(new Blob([`${this.width}x${this.height}`], { type: 'image/png' }));
    });
    return encoded;
  }

  const preview = () => document.querySelector<HTMLCanvasElement>('.invite-poster__canvas')!;
  // The preview's last drawing fills its whole bitmap.
  const lastScale = (drawn: Drawn[]) => drawn.filter((call) => call.name === 'setTransform').at(-1)?.args[0] as number;

  it.each([
    ['copied', '复制图片', 'plugin:clipboard-manager|write_image', 'image', '图片已复制。'],
    ['saved', '保存图片', 'save_exported_file', 'bytes', '图片已保存。'],
  ])('draws the preview at its shown size in device pixels and the %s file at 760 × 1120', async (_case, button, command, field, done) => {
    const drawn = recordCanvas();
    stubImages();
    const { layout, resized } = stubLayout(280, 1.5);
    const encoded = stubEncoding();
    const files: string[] = [];
    stubService((request) => {
      const called = decodeURIComponent(request.path.slice(1));
      if (called === 'plugin:dialog|save') return jsonAnswer('/home/me/poster.png');
      if (called === command) {
        const args = argsOf(request.body, request.headers.get('Content-Type'));
        files.push(new TextDecoder().decode(Uint8Array.from(args![field] as number[])));
        return jsonAnswer(null);
      }
      return jsonAnswer({}, 404);
    });
    await showPoster({});
    expect([preview().width, preview().height]).toEqual([285, 420]);
    expect(lastScale(drawn) * 560).toBeCloseTo(420);

    // A taller window, then a screen of another density.
    layout.height = 400;
    await resized();
    expect([preview().width, preview().height]).toEqual([407, 600]);
    layout.pixelRatio = 2;
    await act(async () => void window.dispatchEvent(new Event('resize')));
    expect([preview().width, preview().height]).toEqual([543, 800]);
    expect(lastScale(drawn) * 560).toBeCloseTo(800);

    fireEvent.click(screen.getByText(button));
    await screen.findByText(done);
    expect(files).toEqual(['760x1120']);
    expect(encoded).toHaveLength(1);
    expect(encoded[0]).not.toBe(preview());
    // The file's drawing leaves the preview as it was shown.
    expect([preview().width, preview().height]).toEqual([543, 800]);
  });
});
