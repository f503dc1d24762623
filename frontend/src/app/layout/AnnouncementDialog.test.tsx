import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { useNavigationStore } from '../../stores';
import type { Campaign } from '../effects/campaigns';
import { AnnouncementDialog } from './AnnouncementDialog';

const campaign = (id: string, extra: Partial<Campaign> = {}): Campaign => ({
  id,
  minVersion: '0.1.0',
  media: { kind: 'image', src: `${id}.webp` },
  titleKey: 'announcement.campaign.captureShortcut.title',
  bodyKey: 'announcement.campaign.captureShortcut.body',
  ...extra,
});

describe('announcement dialog', () => {
  it("pages through the campaigns and runs the last one's action before finishing", () => {
    useNavigationStore.getState().navigate({ page: 'personal-skills' });
    const finish = vi.fn();
    render(
      <AnnouncementDialog
        campaigns={[campaign('a'), campaign('b', { primaryAction: { labelKey: 'nav.settings', action: { route: 'settings' } } })]}
        onFinish={finish}
      />,
    );
    expect(screen.getByText('1/2')).toBeTruthy();
    expect(screen.getByRole('button', { name: '上一条' })).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: '下一条' }));
    expect(screen.getByText('2/2')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '设置' }));
    expect(useNavigationStore.getState().route.page).toBe('settings');
    expect(finish).toHaveBeenCalledTimes(1);
  });

  it('has one button reading "got it" for a single campaign', () => {
    const finish = vi.fn();
    render(<AnnouncementDialog campaigns={[campaign('a')]} onFinish={finish} />);
    expect(screen.queryByRole('button', { name: '上一条' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '我知道了' }));
    expect(finish).toHaveBeenCalledTimes(1);
  });
});
