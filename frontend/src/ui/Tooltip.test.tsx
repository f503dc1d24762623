import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTooltipWarmUpForTests, Tooltip } from './Tooltip';
import { placeTooltip } from './tooltipPlacement';

beforeEach(() => {
  vi.useFakeTimers();
  resetTooltipWarmUpForTests();
});
afterEach(() => vi.useRealTimers());

const hover = (element: Element) => fireEvent.pointerEnter(element, { pointerType: 'mouse' });

describe('Tooltip', () => {
  it('opens after its delay, and the next one opens at once while warm', () => {
    render(
      <>
        <Tooltip content="First">
          <button>one</button>
        </Tooltip>
        <Tooltip content="Second">
          <button>two</button>
        </Tooltip>
      </>,
    );
    hover(screen.getByText('one'));
    act(() => vi.advanceTimersByTime(399));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('tooltip').textContent).toBe('First');
    expect(screen.getByText('one').getAttribute('aria-describedby')).toBe(screen.getByRole('tooltip').id);

    fireEvent.pointerLeave(screen.getByText('one'));
    act(() => vi.advanceTimersByTime(80));
    hover(screen.getByText('two'));
    expect(screen.getByRole('tooltip').textContent).toBe('Second');

    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('adds no description when the content repeats the accessible label', () => {
    render(
      <Tooltip content="Close">
        <button aria-label="Close">x</button>
      </Tooltip>,
    );
    hover(screen.getByRole('button'));
    act(() => vi.advanceTimersByTime(400));
    expect(screen.getByRole('tooltip')).toBeTruthy();
    expect(screen.getByRole('button').hasAttribute('aria-describedby')).toBe(false);
  });

  it('wraps a disabled control so it still gets its tooltip, and ignores touch', () => {
    render(
      <Tooltip content="Not now">
        <button disabled>save</button>
      </Tooltip>,
    );
    const anchor = screen.getByText('save').parentElement!;
    expect(anchor.classList.contains('ui-tooltip-anchor')).toBe(true);
    fireEvent.pointerEnter(anchor, { pointerType: 'touch' });
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('tooltip')).toBeNull();
    hover(anchor);
    act(() => vi.advanceTimersByTime(400));
    expect(screen.getByRole('tooltip').textContent).toBe('Not now');
  });

  it('closes at once when the anchor is pressed', () => {
    render(
      <Tooltip content="Tip">
        <button>b</button>
      </Tooltip>,
    );
    hover(screen.getByText('b'));
    act(() => vi.advanceTimersByTime(400));
    fireEvent.pointerDown(screen.getByText('b'));
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});

describe('tooltip placement', () => {
  const viewport = { width: 800, height: 600 };
  const tip = { width: 100, height: 30 };

  it.each([
    ['fits on top', 'top', { top: 200, left: 350, width: 100, height: 20 }, 'top', 162, 350, 50],
    ['flips below at the window top', 'top', { top: 10, left: 350, width: 100, height: 20 }, 'bottom', 38, 350, 50],
    [
      'is pushed inside the left margin with the arrow kept on the anchor',
      'bottom',
      { top: 100, left: 0, width: 20, height: 20 },
      'bottom',
      128,
      8,
      16,
    ],
    ['flips to the left at the right edge', 'right', { top: 300, left: 760, width: 30, height: 30 }, 'left', 300, 652, 15],
  ] as const)('%s', (_case, requested, anchor, placement, top, left, arrow) => {
    expect(placeTooltip(requested, anchor, tip, viewport)).toEqual({ placement, top, left, arrow });
  });
});
