import { act, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useListAnimation } from './useListAnimation';

function List({ items, moves = true }: { items: string[]; moves?: boolean }) {
  const ref = useRef<HTMLUListElement>(null);
  useListAnimation(ref, { duration: 200, moves });
  return (
    <ul ref={ref}>
      {items.map((item) => (
        <li key={item} data-item={item}>
          {item}
        </li>
      ))}
    </ul>
  );
}

// jsdom draws nothing: each row is 20 px high at its index, and the window is 800 px high.
function layOut() {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const index = this.parentElement ? [...this.parentElement.children].indexOf(this) : 0;
    const top = this.tagName === 'LI' ? index * 20 : 0;
    return new DOMRect(0, top, 100, this.tagName === 'LI' ? 20 : 400);
  });
}

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('list animation', () => {
  let animate: ReturnType<typeof vi.fn>;
  let reduced = false;
  beforeEach(() => {
    reduced = false;
    animate = vi.fn(() => ({ onfinish: null, oncancel: null }));
    Object.defineProperty(HTMLElement.prototype, 'animate', { value: animate, configurable: true, writable: true });
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced && query.includes('reduce') }));
    layOut();
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    delete (HTMLElement.prototype as { animate?: unknown }).animate;
  });

  it('fades a new row in, glides the rows it pushed down, and fades a removed row out in place', async () => {
    const { container, rerender } = render(<List items={['a', 'b']} />);
    await flush();
    expect(animate).not.toHaveBeenCalled();

    rerender(<List items={['n', 'a', 'b']} />);
    await flush();
    const targets = animate.mock.contexts.map((element) => (element as HTMLElement).dataset.item);
    expect(targets).toEqual(['n', 'a', 'b']);
    expect(animate.mock.calls[0]?.[0]).toEqual([
      { opacity: 0, transform: 'scale(0.98)' },
      { opacity: 1, transform: 'none' },
    ]);
    expect(animate.mock.calls[1]?.[0]).toEqual([{ transform: 'translate(0px, -20px)' }, { transform: 'none' }]);
    expect(animate.mock.calls[1]?.[1]).toEqual({ duration: 200, easing: 'ease-in-out' });

    animate.mockClear();
    rerender(<List items={['n', 'b']} />);
    await flush();
    const ghost = container.querySelector<HTMLElement>('[data-list-ghost]');
    expect(ghost?.dataset.item).toBe('a');
    expect(ghost?.style.position).toBe('absolute');
    expect(ghost?.style.top).toBe('20px');
    expect(ghost?.getAttribute('aria-hidden')).toBe('true');
    // The copy is not one of the list's rows: React's children are unchanged.
    expect([...container.querySelectorAll('li:not([data-list-ghost])')].map((li) => li.textContent)).toEqual(['n', 'b']);
  });

  it('leaves moves to a list that moves its own rows', async () => {
    const { rerender } = render(<List items={['a', 'b']} moves={false} />);
    await flush();
    rerender(<List items={['b', 'a']} moves={false} />);
    await flush();
    expect(animate).not.toHaveBeenCalled();
  });

  it('animates nothing under reduced motion', async () => {
    reduced = true;
    const { container, rerender } = render(<List items={['a', 'b']} />);
    await flush();
    rerender(<List items={['c', 'b']} />);
    await flush();
    expect(animate).not.toHaveBeenCalled();
    expect(container.querySelector('[data-list-ghost]')).toBeNull();
  });
});
