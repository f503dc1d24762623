import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { COLLAPSE_INITIAL, nextCollapseState, type CollapseState } from './scrollCollapse';
import { ScrollCollapse } from './ScrollCollapse';

const MAX = 500;
const run = (offsets: number[], max = MAX) =>
  offsets.reduce<CollapseState>((state, offset) => nextCollapseState(state, offset, max), COLLAPSE_INITIAL).collapsed;

describe('scroll collapse', () => {
  it.each([
    ['stays open for small movements', [3, 7, 10], false],
    ['folds after 8 px down', [10, 20], true],
    ['unfolds after 8 px up', [10, 30, 22], false],
    ['ignores a 7 px move up', [10, 30, 23], true],
    ['unfolds near the top whatever came before', [200, 300, 4], false],
    ['does not unfold when the list bounces at its end', [100, 500, 520, 499], true],
    ['unfolds on a real move up from the end', [100, 500, 480], false],
  ])('%s', (_case, offsets, collapsed) => {
    expect(run(offsets)).toBe(collapsed);
  });

  it('is inert while folded and gives focus back when it unfolds', () => {
    const scroller = document.createElement('div');
    Object.defineProperty(scroller, 'scrollHeight', { value: 1000 });
    Object.defineProperty(scroller, 'clientHeight', { value: 300 });
    document.body.appendChild(scroller);
    render(
      <ScrollCollapse scroller={scroller}>
        <button>filter</button>
      </ScrollCollapse>,
    );
    const button = screen.getByText('filter');
    button.focus();
    const scrollTo = (y: number) =>
      act(() => {
        scroller.scrollTop = y;
        fireEvent.scroll(scroller);
      });

    scrollTo(40);
    const root = document.querySelector('.ui-scroll-collapse')!;
    expect(root.classList.contains('ui-scroll-collapse--collapsed')).toBe(true);
    expect(root.hasAttribute('inert')).toBe(true);

    button.blur();
    scrollTo(0);
    expect(root.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(button);
    scroller.remove();
  });
});
