import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { ToastProvider } from '../../ui';
import { InfoDialog } from './InfoDialog';
import type { InfoRow } from './infoRows';
import { scanRow } from './infoRows.testing';

const rows = (...names: string[]) => names.map(scanRow);

describe('the information dialog with several rows', () => {
  it("offers apply-to-all on the first row only, and confirms every row with the first row's values and its own name", () => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    const onConfirm = vi.fn<(rows: InfoRow[], note: string | null) => void>();
    render(
      <ToastProvider>
        <InfoDialog open mode="claim" rows={rows('a', 'b', 'c')} busy={false} onClose={() => undefined} onConfirm={onConfirm} />
      </ToastProvider>,
    );
    expect(screen.getByRole('dialog').textContent).toContain('上传技能');
    expect(screen.getAllByRole('button', { name: '应用到全部' })).toHaveLength(1);

    const [description] = screen.getAllByPlaceholderText('简要说明这个技能能做什么');
    fireEvent.change(description!, { target: { value: '共同的说明' } });
    const [version] = screen.getAllByPlaceholderText('1.0.0');
    fireEvent.change(version!, { target: { value: '2.1.0' } });
    fireEvent.click(screen.getByRole('button', { name: '应用到全部' }));
    fireEvent.click(screen.getByRole('button', { name: '立即上传' }));

    const confirmed = onConfirm.mock.calls[0]![0];
    expect(confirmed.map((row) => [row.values.displayName, row.values.displayDescription, row.values.version])).toEqual([
      ['a', '共同的说明', '2.1.0'],
      ['b', '共同的说明', '2.1.0'],
      ['c', '共同的说明', '2.1.0'],
    ]);
  });

  it('shows no apply-to-all for a single row', () => {
    render(
      <ToastProvider>
        <InfoDialog open mode="claim" rows={rows('a')} busy={false} onClose={() => undefined} onConfirm={() => undefined} />
      </ToastProvider>,
    );
    expect(screen.queryByRole('button', { name: '应用到全部' })).toBeNull();
  });
});
