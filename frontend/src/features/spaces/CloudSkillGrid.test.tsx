import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../../bridge/testHost';
import type { CatalogEntry } from '../../cloud';
import { resetCloudClientForTests } from '../../cloud/client/request';
import { stubService } from '../../cloud/client/testService';
import { resetTokensForTests } from '../../cloud/client/tokens';
import { useAuthStore } from '../../cloud/session/authStore';
import { installSessionHooks } from '../../cloud/session/session';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { defaultTone } from '../../ui';
import { coverWeight } from '../../ui/skillCardModel';
import { CloudSkillGrid, versionLabel, type CloudCardParts } from './CloudSkillGrid';

const entry = (id: string): CatalogEntry => ({
  skill: { id, name: `Skill ${id}`, description: '', tags: [] } as unknown as CatalogEntry['skill'],
  latestVersion: null,
  installations: [],
});
const entries = [entry('a'), entry('b')];

function grid(partsOf: (entry: CatalogEntry) => CloudCardParts, onOpen = vi.fn()) {
  return (
    <CloudSkillGrid
      entries={entries}
      variant="cloud-team"
      menuLabel="More"
      partsOf={partsOf}
      busyTargetKey={null}
      onRemoveTarget={() => undefined}
      onAddTarget={null}
      onOpen={onOpen}
    />
  );
}

const parts =
  (onShare: (id: string) => void, onTry: (id: string) => void, trialLabel = 'Try') =>
  (e: CatalogEntry): CloudCardParts => ({
    badges: [],
    targets: [],
    menu: [{ label: 'Share', onSelect: () => onShare(e.skill.id) }],
    action: { label: trialLabel, tone: 'primary', busy: false, onClick: () => onTry(e.skill.id) },
  });

const cardOf = (name: string) => screen.getByRole('button', { name }).closest('article') as HTMLElement;

describe('cloud card grid', () => {
  // The cards keep their drawing across page renders that change nothing they show, so their
  // buttons must still reach the handlers of the newest render, not those they were drawn with.
  it('calls the newest handlers of a card that was not drawn again', () => {
    const firstShare = vi.fn();
    const firstTry = vi.fn();
    const firstOpen = vi.fn();
    const { rerender } = render(grid(parts(firstShare, firstTry), firstOpen));
    const drawn = cardOf('Skill b').querySelector('.status-action');

    const share = vi.fn();
    const tryIt = vi.fn();
    const open = vi.fn();
    rerender(grid(parts(share, tryIt), open));
    expect(cardOf('Skill b').querySelector('.status-action')).toBe(drawn);

    fireEvent.click(drawn as Element);
    fireEvent.click(cardOf('Skill b').querySelector('.skill-actions-menu__trigger') as Element);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Share' }));
    fireEvent.click(cardOf('Skill a'));
    expect(tryIt).toHaveBeenCalledWith('b');
    expect(share).toHaveBeenCalledWith('b');
    expect(open).toHaveBeenCalledWith(entries[0]);
    expect(firstTry).not.toHaveBeenCalled();
    expect(firstShare).not.toHaveBeenCalled();
    expect(firstOpen).not.toHaveBeenCalled();
  });

  it('draws a card again when what it shows changes', () => {
    const { rerender } = render(grid(parts(vi.fn(), vi.fn())));
    rerender(grid(parts(vi.fn(), vi.fn(), 'Trying')));
    expect(cardOf('Skill a').querySelector('.status-action')?.textContent).toBe('Trying');
  });
});

describe('cloud card adapter', () => {
  const full = (skill: Record<string, unknown>, latest: Record<string, unknown> | null): CatalogEntry =>
    ({
      skill: { id: 's1', workspaceId: 'w1', name: 'CSV', slug: 'csv', description: 'd', tags: [], icon: null, cover: null, ...skill },
      latestVersion: latest ? { id: 'v1', versionNo: 2, contentHash: 'hash-1', manifest: { files: [] }, ...latest } : null,
      installations: [],
    }) as unknown as CatalogEntry;
  const draw = (entry: CatalogEntry) =>
    render(
      <CloudSkillGrid
        entries={[entry]}
        variant="cloud-personal"
        menuLabel="More"
        partsOf={() => ({ badges: [], targets: [], menu: [] })}
        busyTargetKey={null}
        onRemoveTarget={() => undefined}
        onAddTarget={() => undefined}
        onOpen={() => undefined}
      />,
    );
  const tone = (container: HTMLElement) => Number(container.querySelector('[data-skill-icon-tone]')?.getAttribute('data-skill-icon-tone'));

  it.each([
    [2, 'v2'],
    ['V2', 'V2'],
    ['v3', 'v3'],
  ])('labels version %j as %s', (versionNo, label) => {
    expect(versionLabel(versionNo)).toBe(label);
  });

  it.each([
    ['a stored tone above 0', { iconTone: 7 }, { contentHash: 'hash-1' }, 7],
    ['a stored 0: the version content hash', { iconTone: 0 }, { contentHash: 'hash-1' }, defaultTone('hash-1')],
    ['no tone and no version: the slug', { iconTone: null }, null, defaultTone('csv')],
    ['no tone, no version, no slug: the id', { iconTone: null, slug: '' }, null, defaultTone('s1')],
  ])('takes the tone from %s', (_case, skill, latest, expected) => {
    const { container } = draw(full(skill, latest));
    expect(tone(container)).toBe(expected);
  });

  it('shows the first level-one category, the updated time and the version in the badge row, and only the chips in the footer', () => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    vi.useFakeTimers({ now: Date.parse('2024-05-01T12:00:00Z') });
    try {
      const { container } = draw(
        full({ tags: ['sales-assistant', 'ai-agent', 'business-operations'], updatedAt: '2024-05-01T11:59:30Z' }, { versionNo: 4 }),
      );
      const row = [...container.querySelectorAll('.skill-card__badges .skill-card__badge')].map((badge) => badge.textContent);
      expect(row).toEqual(['AI Agent', '刚刚更新', 'v4']);
      expect(container.querySelector('.skill-card__footer-left')?.textContent).not.toContain('v4');
      expect(container.querySelector('.skill-card__footer-left .space-card__chips')).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('cloud card media', () => {
  beforeEach(() => {
    resetTokensForTests();
    resetCloudClientForTests();
    installSessionHooks();
    installHost();
    useAuthStore.getState().setSession({ accessToken: 'AT', expiresAt: '2999-01-01T00:00:00Z', user: { id: 'u1' } });
    let made = 0;
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:quillmere/card-${++made}`);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    removeHost();
  });

  const FILE = 'e'.repeat(64);
  const card = (skill: Record<string, unknown>, files: Array<{ path: string; blobHash: string }> = [], declaredIcon: string | null = null) =>
    ({
      skill: {
        id: 'm1',
        workspaceId: 'w9',
        name: 'Media',
        slug: 'media',
        description: '',
        tags: [],
        icon: null,
        cover: null,
        displayStyle: 'icon',
        ...skill,
      },
      latestVersion: { id: 'v1', versionNo: 1, contentHash: 'c1', manifest: { rootPath: '', contentHash: 'c1', totalSize: 1, files, declaredIcon } },
      installations: [],
    }) as unknown as CatalogEntry;
  async function drawCard(entry: CatalogEntry) {
    const view = render(
      <CloudSkillGrid
        entries={[entry]}
        variant="cloud-team"
        menuLabel="More"
        partsOf={() => ({ badges: [], targets: [], menu: [] })}
        busyTargetKey={null}
        onRemoveTarget={() => undefined}
        onAddTarget={null}
        onOpen={() => undefined}
      />,
    );
    for (let i = 0; i < 4; i += 1) await act(async () => {});
    return view.container;
  }

  it("shows the catalogue's icon, fetched for the skill's space and id", async () => {
    const { sent } = stubService((request) =>
      request.path.endsWith('/icon') ? new Response(new Uint8Array([1])) : new Response(null, { status: 404 }),
    );
    const container = await drawCard(card({ id: 'm-icon', icon: `blob:${'1'.repeat(64)}` }));
    expect(container.querySelector('.skill-card__icon--image')?.getAttribute('src')).toBe('blob:quillmere/card-1');
    expect(sent.map((request) => request.path)).toEqual(['/v1/workspaces/w9/skills/m-icon/icon']);
  });

  it('shows an icon stored as a file inside the skill, read from its blobs', async () => {
    const { sent } = stubService((request) =>
      request.path === `/v1/blobs/${FILE}` ? new Response(new Uint8Array([2])) : new Response(null, { status: 404 }),
    );
    const container = await drawCard(card({ id: 'm-file' }, [{ path: 'assets/icon.png', blobHash: FILE }], 'assets/icon.png'));
    expect(container.querySelector('.skill-card__icon--image')?.getAttribute('src')).toBe('blob:quillmere/card-1');
    expect(sent.map((request) => request.path)).toEqual([`/v1/blobs/${FILE}`]);
  });

  it("shows the catalogue's cover as a cover card", async () => {
    const { sent } = stubService((request) =>
      request.path.endsWith('/cover') ? new Response(new Uint8Array([3])) : new Response(null, { status: 404 }),
    );
    const container = await drawCard(card({ id: 'm-cover', cover: `blob:${'2'.repeat(64)}`, displayStyle: 'cover' }));
    expect(container.querySelector('.skill-card--cover .skill-card__cover-image')?.getAttribute('src')).toMatch(/^blob:quillmere\/card-/);
    expect(sent.map((request) => request.path)).toContain('/v1/workspaces/w9/skills/m-cover/cover');
  });

  it.each([
    ['a cover shown as a cover', 'blob:c', 'cover', 2],
    ['a cover with no display style', 'blob:c', null, 2],
    ['a cover the skill shows as an icon', 'blob:c', 'icon', 1],
    ['no cover', null, 'cover', 1],
  ])('weighs %s as %i in the grid', (_case, cover, displayStyle, weight) => {
    expect(coverWeight(cover, displayStyle)).toBe(weight);
  });
});
