import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../i18n';
import { TargetDialog, type TargetDialogProps } from './TargetDialog';

const props = (over: Partial<TargetDialogProps> = {}): TargetDialogProps => ({
  open: true,
  title: '安装 pdf',
  options: [],
  selectionMode: 'multi',
  selectedKeys: [],
  onSelectionChange: () => undefined,
  busy: false,
  confirmLabel: '确认安装',
  cancelLabel: '取消',
  emptyMessage: '尚未发现可安装的工具技能目录。',
  onClose: () => undefined,
  onConfirm: () => undefined,
  ...over,
});

describe('target dialog without targets', () => {
  it('shows the empty message with the scan button, busy while scanning, and no button without a handler', () => {
    const onScan = vi.fn();
    const { rerender } = render(<TargetDialog {...props({ scanLabel: '扫描工具', onScan })} />);
    expect(screen.getByText('尚未发现可安装的工具技能目录。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '扫描工具' }));
    expect(onScan).toHaveBeenCalledTimes(1);
    expect((screen.getByRole('button', { name: '确认安装' }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<TargetDialog {...props({ scanLabel: '扫描工具', onScan, scanning: true })} />);
    expect(screen.getByRole('button', { name: '扫描工具' }).getAttribute('aria-busy')).toBe('true');
    rerender(<TargetDialog {...props()} />);
    expect(screen.queryByRole('button', { name: '扫描工具' })).toBeNull();
  });
});

describe('target dialog pictures', () => {
  it('shows the agent logo for an agent that has one, a folder for a project, and a letter only without a logo', () => {
    const { baseElement } = render(
      <TargetDialog
        {...props({
          options: [
            { key: 'a1', kind: 'agent', toolType: 'claude-code' },
            { key: '/work/demo', kind: 'project', label: 'demo' },
            { key: 'a2', kind: 'agent', toolType: 'no-such-agent', label: 'Zeta' },
          ],
        })}
      />,
    );
    const icons = [...baseElement.querySelectorAll('.agent-target-dialog__icon')];
    expect(icons[0]!.querySelector('img')?.getAttribute('src')).toMatch(/^data:image\/svg\+xml/);
    expect(icons[1]!.querySelector('.icon-wenjianjia')).not.toBeNull();
    expect(icons[2]!.textContent).toBe('Z');
  });
});
