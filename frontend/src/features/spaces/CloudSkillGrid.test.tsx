import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CatalogEntry } from '../../cloud';
import { CloudSkillGrid, type CloudCardParts } from './CloudSkillGrid';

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
