import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { PromptDialog } from './PromptDialog';

const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey });
const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });

function Harness({ closeDisabled = false, withFields = true }: { closeDisabled?: boolean; withFields?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      <Dialog
        open={open}
        title="Rename"
        bare={!withFields}
        closeDisabled={closeDisabled}
        onClose={() => setOpen(false)}
        actions={withFields ? <button onClick={() => setOpen(false)}>save</button> : undefined}
      >
        {withFields ? <input aria-label="name" /> : <p>nothing to focus</p>}
      </Dialog>
    </>
  );
}

describe('Dialog', () => {
  it('focuses the first control, keeps Tab inside in both directions, and returns focus on close', () => {
    render(<Harness />);
    const opener = screen.getByText('open');
    opener.focus();
    fireEvent.click(opener);

    const dialog = screen.getByRole('dialog', { name: 'Rename' });
    const close = screen.getByRole('button', { name: '关闭对话框' });
    const input = screen.getByLabelText('name');
    const save = screen.getByText('save');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(close);

    tab();
    expect(document.activeElement).toBe(input);
    tab();
    expect(document.activeElement).toBe(save);
    tab();
    expect(document.activeElement).toBe(close);
    tab(true);
    expect(document.activeElement).toBe(save);

    escape();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('keeps focus on the panel when nothing inside can take it', () => {
    render(<Harness withFields={false} />);
    fireEvent.click(screen.getByText('open'));
    const panel = screen.getByRole('dialog');
    expect(document.activeElement).toBe(panel);
    tab();
    expect(document.activeElement).toBe(panel);
    tab(true);
    expect(document.activeElement).toBe(panel);
  });

  it('ignores Escape and the close button while closing is disabled, and a click on the backdrop always', () => {
    render(<Harness closeDisabled />);
    fireEvent.click(screen.getByText('open'));
    escape();
    fireEvent.click(screen.getByRole('button', { name: '关闭对话框' }));
    fireEvent.mouseDown(document.querySelector('.ui-dialog')!);
    fireEvent.click(document.querySelector('.ui-dialog')!);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('leaves a key alone that something inside already handled', () => {
    const onClose = vi.fn();
    render(
      <Dialog open title="t" onClose={onClose}>
        <input aria-label="field" onKeyDown={(event) => event.preventDefault()} />
      </Dialog>,
    );
    fireEvent.keyDown(screen.getByLabelText('field'), { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('lets Escape close only the topmost of two open dialogs', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <Dialog open title="outer" onClose={outer} />
        <Dialog open title="inner" onClose={inner} />
      </>,
    );
    escape();
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });
});

describe('PromptDialog', () => {
  it('cannot be dismissed while busy, and says so to assistive technology', () => {
    const onClose = vi.fn();
    const onConfirm = vi.fn();
    const { rerender } = render(
      <PromptDialog open busy title="Delete?" cancelLabel="Cancel" confirmLabel="Delete" onClose={onClose} onConfirm={onConfirm} />,
    );
    escape();
    fireEvent.click(screen.getByText('Cancel'));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText('Delete').closest('button')?.getAttribute('aria-busy')).toBe('true');

    rerender(
      <PromptDialog
        open
        title="Delete?"
        cancelLabel="Cancel"
        confirmLabel="Delete"
        onClose={onClose}
        onConfirm={onConfirm}
        dangerAction={{ label: 'Delete everywhere', onClick: () => {}, busy: true }}
      />,
    );
    escape();
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByText('Delete').closest('button') as HTMLButtonElement).disabled).toBe(true);

    rerender(<PromptDialog open title="Delete?" cancelLabel="Cancel" confirmLabel="Delete" onClose={onClose} onConfirm={onConfirm} />);
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
