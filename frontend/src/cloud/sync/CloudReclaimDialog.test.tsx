import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CloudClaimCandidate } from '../../bridge';
import '../../i18n';
import { CloudReclaimDialog } from './CloudReclaimDialog';
import type { CloudReclaimHandle } from './useCloudReclaim';

const candidate = (relPath: string, workspaceId: string): CloudClaimCandidate => ({
  relPath,
  localTitle: relPath,
  slug: relPath,
  workspaceId,
  workspaceType: 'team',
  cloudSkillId: `cloud-${relPath}`,
  cloudSkillName: null,
  cloudSlug: relPath,
  localHash: 'l',
  localUpdatedAt: '',
  cloudLatestVersionId: 'v',
  cloudLatestVersionNo: '1',
  cloudLatestHash: 'c',
  listing: null,
});

function handle(candidates: CloudClaimCandidate[], patch: Partial<CloudReclaimHandle> = {}): CloudReclaimHandle {
  return {
    candidates,
    conflictCount: 0,
    errorCount: 0,
    workspaceLabels: { ws1: 'Docs' },
    busy: false,
    confirmSelected: vi.fn(async () => undefined),
    dismiss: vi.fn(),
    syncNow: vi.fn(),
    ...patch,
  };
}

const titles = () => [...document.querySelectorAll('.cloud-reclaim .skill-card__title')].map((title) => title.textContent);

describe('the reclaim dialog', () => {
  it('groups the candidates by space and links only the chosen ones', () => {
    const reclaim = handle([candidate('a', 'ws1'), candidate('b', 'ws2'), candidate('c', 'ws1')], { conflictCount: 2 });
    render(<CloudReclaimDialog reclaim={reclaim} />);
    expect(screen.getByText('另有 2 个本地技能已关联到其他云端技能，未做处理。')).toBeTruthy();
    expect(screen.getAllByRole('button', { pressed: true }).map((tab) => tab.textContent)).toContain('Docs (2)');
    expect(titles()).toEqual(['a', 'c']);
    fireEvent.click(screen.getByRole('button', { name: 'ws2 (1)' }));
    expect(titles()).toEqual(['b']);

    const confirm = screen.getByRole('button', { name: '关联所选' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'b' }));
    fireEvent.click(confirm);
    expect(reclaim.confirmSelected).toHaveBeenCalledWith(new Set(['b']));
  });

  it('starts with nothing selected for a new list, falls back to the first tab, and dismisses on cancel', () => {
    const first = handle([candidate('a', 'ws1'), candidate('b', 'ws2')]);
    const { rerender } = render(<CloudReclaimDialog reclaim={first} />);
    fireEvent.click(screen.getByRole('button', { name: 'ws2 (1)' }));
    fireEvent.click(screen.getByRole('button', { name: 'b' }));
    expect((screen.getByRole('button', { name: '关联所选' }) as HTMLButtonElement).disabled).toBe(false);

    const second = handle([candidate('a', 'ws1')]);
    rerender(<CloudReclaimDialog reclaim={second} />);
    expect(titles()).toEqual(['a']);
    expect((screen.getByRole('button', { name: '关联所选' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(second.dismiss).toHaveBeenCalled();

    rerender(<CloudReclaimDialog reclaim={handle([])} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
