// Animates the children of a list as they come, go and move: a new child fades in, a moved one
// glides from where it was drawn, and a removed one fades out in place. Nothing moves while the
// user asks for reduced motion. The list's children stay React's own: a leaving child is shown by
// a detached copy that removes itself when its fade ends.

import { useEffect, type RefObject } from 'react';

export const LIST_ANIMATION_MS = 250;

const EASING = 'ease-in-out';
// A change larger than this (a list rebuilt at once, columns re-dealt on resize) is not animated
// child by child: it would cost more frames than it shows.
const MAX_ANIMATED = 60;
const GHOST = 'data-list-ghost';

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function visible(rect: DOMRect): boolean {
  return rect.bottom > 0 && rect.top < window.innerHeight && rect.right > 0 && rect.left < window.innerWidth;
}

function members(container: HTMLElement): HTMLElement[] {
  return [...container.children].filter((child): child is HTMLElement => child instanceof HTMLElement && !child.hasAttribute(GHOST));
}

export interface ListAnimationOptions {
  duration?: number;
  // Lists whose rows are moved by another mechanism (drag to reorder) animate only arrivals and
  // departures.
  moves?: boolean;
  enabled?: boolean;
}

export function useListAnimation(
  ref: RefObject<HTMLElement | null>,
  { duration = LIST_ANIMATION_MS, moves = true, enabled = true }: ListAnimationOptions = {},
) {
  useEffect(() => {
    const container = ref.current;
    if (!enabled || !container || typeof MutationObserver === 'undefined') return;
    let boxes = new Map<Element, Box>();
    const measure = () => {
      const origin = container.getBoundingClientRect();
      const next = new Map<Element, Box>();
      for (const child of members(container)) {
        const rect = child.getBoundingClientRect();
        next.set(child, { left: rect.left - origin.left, top: rect.top - origin.top, width: rect.width, height: rect.height });
      }
      boxes = next;
    };
    measure();

    const leave = (element: HTMLElement, box: Box) => {
      const ghost = element.cloneNode(true) as HTMLElement;
      ghost.setAttribute(GHOST, '');
      ghost.setAttribute('aria-hidden', 'true');
      ghost.removeAttribute('id');
      Object.assign(ghost.style, {
        position: 'absolute',
        left: `${box.left}px`,
        top: `${box.top}px`,
        width: `${box.width}px`,
        height: `${box.height}px`,
        margin: '0',
        pointerEvents: 'none',
        transform: '',
      });
      if (getComputedStyle(container).position === 'static') container.style.position = 'relative';
      container.appendChild(ghost);
      const animation = ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration, easing: EASING });
      animation.onfinish = animation.oncancel = () => ghost.remove();
    };

    const observer = new MutationObserver((mutations) => {
      const before = boxes;
      const changes = mutations.filter((mutation) =>
        [...mutation.addedNodes, ...mutation.removedNodes].some((node) => !(node instanceof HTMLElement && node.hasAttribute(GHOST))),
      );
      if (changes.length === 0) return;
      measure();
      if (prefersReducedMotion() || typeof HTMLElement.prototype.animate !== 'function') return;
      const removed = changes.flatMap((mutation) => [...mutation.removedNodes]).filter((node): node is HTMLElement => node instanceof HTMLElement);
      const origin = container.getBoundingClientRect();
      const work: Array<() => void> = [];
      for (const element of removed) {
        const box = before.get(element);
        if (box && !element.isConnected && visible(new DOMRect(origin.left + box.left, origin.top + box.top, box.width, box.height))) {
          work.push(() => leave(element, box));
        }
      }
      for (const child of members(container)) {
        const now = boxes.get(child);
        const was = before.get(child);
        if (!now || !visible(new DOMRect(origin.left + now.left, origin.top + now.top, now.width, now.height))) continue;
        if (!was) {
          work.push(() =>
            child.animate(
              [
                { opacity: 0, transform: 'scale(0.98)' },
                { opacity: 1, transform: 'none' },
              ],
              { duration, easing: EASING },
            ),
          );
        } else if (moves && (was.left !== now.left || was.top !== now.top)) {
          const dx = was.left - now.left;
          const dy = was.top - now.top;
          work.push(() => child.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: 'none' }], { duration, easing: EASING }));
        }
      }
      if (work.length <= MAX_ANIMATED) for (const run of work) run();
    });
    observer.observe(container, { childList: true });
    // A child that grows (an image loaded, a badge added) moves its siblings without any change to
    // the list: measure again so the next change starts from where things are drawn now.
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => measure());
    resize?.observe(container);
    return () => {
      observer.disconnect();
      resize?.disconnect();
      for (const ghost of container.querySelectorAll(`:scope > [${GHOST}]`)) ghost.remove();
    };
  }, [ref, duration, moves, enabled]);
}
