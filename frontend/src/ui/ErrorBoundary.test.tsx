import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { ErrorBoundary } from './ErrorBoundary';

function Broken({ reason }: { reason: string }): never {
  throw new RangeError(reason);
}

describe('render failures stay inside their part of the window', () => {
  // React reports every caught render failure on the console; the tests expect them.
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  it('a dialog whose body fails keeps its title, its close button and the page behind it', () => {
    const onClose = vi.fn();
    render(
      <>
        <button>page control</button>
        <Dialog open title="Document" onClose={onClose}>
          <Broken reason="Maximum call stack size exceeded" />
        </Dialog>
      </>,
    );
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('这部分内容无法显示Maximum call stack size exceeded');
    expect(screen.getByRole('dialog').querySelector('.ui-dialog__title')?.textContent).toBe('Document');
    expect(screen.getByRole('button', { name: 'page control', hidden: true })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '关闭对话框' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a new reset key renders the part again; siblings never unmount', () => {
    function Pages() {
      const [page, setPage] = useState('broken');
      return (
        <>
          <button onClick={() => setPage('fine')}>go</button>
          <ErrorBoundary resetKey={page}>{page === 'broken' ? <Broken reason="bad record" /> : <p>fine page</p>}</ErrorBoundary>
        </>
      );
    }
    render(<Pages />);
    expect(screen.getByRole('alert').textContent).toContain('bad record');
    fireEvent.click(screen.getByRole('button', { name: 'go' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('fine page')).toBeTruthy();
  });
});
