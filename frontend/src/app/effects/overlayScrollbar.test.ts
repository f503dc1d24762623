import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installOverlayScrollbar, thumbGeometry } from './overlayScrollbar';

describe('overlay scrollbar geometry', () => {
  it.each([
    ['nothing to scroll', 400, 400, 0, 400, { trackHeight: 0, thumbHeight: 0, thumbOffset: 0 }],
    ['a hidden element', 0, 900, 0, 400, { trackHeight: 0, thumbHeight: 0, thumbOffset: 0 }],
    ['at the top', 400, 800, 0, 400, { trackHeight: 400, thumbHeight: 200, thumbOffset: 0 }],
    ['at the bottom', 400, 800, 400, 400, { trackHeight: 400, thumbHeight: 200, thumbOffset: 200 }],
    ['a very long list keeps a 28 px thumb', 400, 100_000, 99_600, 400, { trackHeight: 400, thumbHeight: 28, thumbOffset: 372 }],
  ])('%s', (_case, client, scroll, top, track, expected) => {
    expect(thumbGeometry(client, scroll, top, track)).toEqual(expected);
  });
});

describe('overlay scrollbar fading', () => {
  let uninstall: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    uninstall = installOverlayScrollbar();
  });
  afterEach(() => {
    uninstall();
    vi.useRealTimers();
  });

  const opacity = () => Number((document.querySelector('.orvane-overlay-scrollbar__thumb') as HTMLElement).style.opacity || 0);

  it('shows within 150 ms of a scroll and is gone 300 ms after the last one plus a 300 ms fade', () => {
    const list = document.createElement('div');
    document.body.appendChild(list);
    list.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(100);
    list.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(160);
    expect(opacity()).toBe(1);
    vi.advanceTimersByTime(130);
    expect(opacity()).toBe(1);
    vi.advanceTimersByTime(150);
    expect(opacity()).toBeGreaterThan(0);
    vi.advanceTimersByTime(170);
    expect(opacity()).toBe(0);
    list.remove();
  });

  it('stays hidden for elements inside a hidden-scrollbar area', () => {
    const page = document.createElement('div');
    page.className = 'orvane-scrollbar-hidden';
    const list = document.createElement('div');
    page.appendChild(list);
    document.body.appendChild(page);
    list.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(200);
    expect(opacity()).toBe(0);
    page.remove();
  });
});
