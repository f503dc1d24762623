import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToast, setToastTelemetryRecorder, type ToastApi } from './toastContext';
import { ToastProvider } from './ToastProvider';

let api: ToastApi;
function Capture() {
  // eslint-disable-next-line react-hooks/globals -- the test takes the API out of the provider to drive it
  api = useToast();
  return null;
}

function renderProvider() {
  render(
    <ToastProvider>
      <Capture />
    </ToastProvider>,
  );
}

const show = (...args: Parameters<ToastApi['showToast']>) => {
  let id = '';
  act(() => {
    id = api.showToast(...args);
  });
  return id;
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  setToastTelemetryRecorder(null);
});

describe('toasts', () => {
  it('go after their duration; with durationMs 0 one stays until closed', () => {
    renderProvider();
    show('saved', 'success');
    show('working', 'loading', { durationMs: 0, dismissible: true });
    act(() => vi.advanceTimersByTime(4199));
    expect(screen.getByText('saved')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('saved')).toBeNull();
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByText('working')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '关闭对话框' }));
    expect(screen.queryByText('working')).toBeNull();
  });

  it('pause while hovered when they carry an action, and resume with the time left', () => {
    renderProvider();
    show('deleted', 'info', { action: { label: 'Undo', onClick: () => {} } });
    const toast = screen.getByText('deleted').closest('.ui-toast')!;
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.pointerEnter(toast);
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.getByText('deleted')).toBeTruthy();
    fireEvent.pointerLeave(toast);
    act(() => vi.advanceTimersByTime(3199));
    expect(screen.getByText('deleted')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('deleted')).toBeNull();
  });

  it('run the action and then go, also when the action fails', async () => {
    renderProvider();
    const action = vi.fn(async () => {
      throw new Error('no');
    });
    show('moved', 'info', { action: { label: 'Undo', onClick: action } });
    await act(async () => {
      fireEvent.click(screen.getByText('Undo'));
    });
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('moved')).toBeNull();
  });

  it('stand in the order shown, announce errors as alerts and record them', () => {
    const recorder = vi.fn();
    setToastTelemetryRecorder(recorder);
    renderProvider();
    show('first');
    show('broken', 'error', { telemetry: { flow: 'local-scan' } });
    const toasts = [...document.querySelectorAll('.ui-toast')];
    expect(toasts.map((t) => t.textContent)).toEqual(['first', 'broken']);
    expect(toasts.map((t) => t.getAttribute('role'))).toEqual(['status', 'alert']);
    expect(recorder).toHaveBeenCalledWith({ message: 'broken', fields: { flow: 'local-scan' } });
    expect(screen.getByLabelText('操作通知').getAttribute('aria-live')).toBe('polite');
  });

  it('cannot be asked for outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Capture />)).toThrow('useToast must be used inside ToastProvider');
  });
});
