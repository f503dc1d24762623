// Drag to reorder the rows of one sidebar list. A press that moves less than 4 px stays a click;
// Escape or a cancelled pointer puts the rows back; a drag near the scroller's edge scrolls it.

import { useCallback, useEffect, useRef, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { moveEntry } from './sidebarLists';

const ACTIVATE_PX = 4;
const EDGE_PX = 32;
const EDGE_SPEED = 14;

interface DragState {
  pointerId: number;
  startY: number;
  pointerY: number;
  grabOffset: number;
  rows: HTMLElement[];
  tops: number[];
  heights: number[];
  from: number;
  to: number;
  step: number;
  scroller: HTMLElement | null;
  scrollStart: number;
  active: boolean;
  frame: number;
  order: string[];
}

export function targetIndex(centres: readonly number[], from: number, draggedCentre: number): number {
  return centres.filter((centre, index) => index !== from && centre < draggedCentre).length;
}

export function autoScrollStep(distanceToEdge: number): number {
  const depth = Math.min(1, (EDGE_PX - distanceToEdge) / EDGE_PX);
  return Math.max(1, Math.round(EDGE_SPEED * depth));
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  let node = element.parentElement;
  while (node) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && node.scrollHeight > node.clientHeight) return node;
    node = node.parentElement;
  }
  return null;
}

// Row styles are set outside the hook: they belong to the DOM, not to React state.
function styleRow(row: HTMLElement, transition: string | null, transform: string | null): void {
  if (transition !== null) row.style.transition = transition;
  if (transform !== null) row.style.transform = transform;
}

const reducedMotion = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

export function useDragReorder(container: RefObject<HTMLElement | null>, onReorder: (order: string[]) => void) {
  const drag = useRef<DragState | null>(null);
  const swallowClick = useRef(false);
  const cleanup = useRef<(() => void) | null>(null);

  useEffect(() => () => cleanup.current?.(), []);

  const layout = useCallback(() => {
    const state = drag.current;
    if (!state || !state.active) return;
    const scrolled = state.scroller ? state.scroller.scrollTop - state.scrollStart : 0;
    const height = state.heights[state.from] ?? 0;
    const draggedTop = state.pointerY - state.grabOffset + scrolled;
    const centres = state.tops.map((top, index) => top + (state.heights[index] ?? 0) / 2);
    state.to = targetIndex(centres, state.from, draggedTop + height / 2);
    state.rows.forEach((row, index) => {
      if (index === state.from) {
        styleRow(row, null, `translateY(${draggedTop - (state.tops[index] ?? 0)}px)`);
        return;
      }
      let shift = 0;
      if (state.from < state.to && index > state.from && index <= state.to) shift = -state.step;
      if (state.from > state.to && index < state.from && index >= state.to) shift = state.step;
      styleRow(row, null, shift ? `translateY(${shift}px)` : '');
    });
  }, []);

  const finish = useCallback(
    (keep: boolean) => {
      const state = drag.current;
      drag.current = null;
      cleanup.current?.();
      cleanup.current = null;
      if (!state) return;
      cancelAnimationFrame(state.frame);
      document.body.style.cursor = '';
      container.current?.classList.remove('is-reordering');
      const motion = !reducedMotion();
      for (const row of state.rows) {
        row.classList.remove('sidebar__scope-item--dragging', 'sidebar__asset-item--dragging');
        styleRow(row, motion ? 'transform var(--orvane-motion-standard, 200ms) var(--orvane-ease-emphasized, ease)' : '', '');
      }
      setTimeout(() => state.rows.forEach((row) => styleRow(row, '', null)), 260);
      if (state.active) swallowClick.current = true;
      if (keep && state.active && state.to !== state.from) onReorder(moveEntry(state.order, state.from, state.to));
    },
    [container, onReorder],
  );

  const onPointerDown = useCallback(
    (event: ReactPointerEvent<HTMLElement>) => {
      if (event.button !== 0 || !container.current) return;
      const row = (event.target as HTMLElement).closest<HTMLElement>('[data-reorder-id]');
      if (!row) return;
      const rows = [...container.current.querySelectorAll<HTMLElement>('[data-reorder-id]')];
      const from = rows.indexOf(row);
      if (from < 0) return;
      const rects = rows.map((r) => r.getBoundingClientRect());
      const tops = rects.map((rect) => rect.top);
      const heights = rects.map((rect) => rect.height);
      const step = rows.length > 1 ? Math.max(1, (tops[1] ?? 0) - (tops[0] ?? 0)) : (heights[0] ?? 0) + 4;
      const scroller = scrollingAncestor(container.current);
      drag.current = {
        pointerId: event.pointerId,
        startY: event.clientY,
        pointerY: event.clientY,
        grabOffset: event.clientY - (tops[from] ?? 0),
        rows,
        tops,
        heights,
        from,
        to: from,
        step,
        scroller,
        scrollStart: scroller?.scrollTop ?? 0,
        active: false,
        frame: 0,
        order: rows.map((r) => r.dataset.reorderId ?? ''),
      };
      row.setPointerCapture?.(event.pointerId);

      const edgeScroll = () => {
        const state = drag.current;
        if (!state?.scroller || state.scroller.clientHeight <= 64) return;
        const box = state.scroller.getBoundingClientRect();
        const toTop = state.pointerY - box.top;
        const toBottom = box.bottom - state.pointerY;
        let delta = 0;
        if (toTop < EDGE_PX) delta = -autoScrollStep(Math.max(0, toTop));
        else if (toBottom < EDGE_PX) delta = autoScrollStep(Math.max(0, toBottom));
        if (delta === 0) return;
        const before = state.scroller.scrollTop;
        state.scroller.scrollTop = before + delta;
        if (state.scroller.scrollTop === before) return;
        layout();
        state.frame = requestAnimationFrame(edgeScroll);
      };
      const onMove = (move: PointerEvent) => {
        const state = drag.current;
        if (!state || move.pointerId !== state.pointerId) return;
        state.pointerY = move.clientY;
        if (!state.active && Math.abs(move.clientY - state.startY) >= ACTIVATE_PX) {
          state.active = true;
          document.body.style.cursor = 'grabbing';
          container.current?.classList.add('is-reordering');
          const dragged = state.rows[state.from];
          dragged?.classList.add(
            dragged.classList.contains('sidebar__asset-item') ? 'sidebar__asset-item--dragging' : 'sidebar__scope-item--dragging',
          );
          const motion = !reducedMotion();
          state.rows.forEach((r, index) => {
            if (index !== state.from)
              r.style.transition = motion ? 'transform var(--orvane-motion-fast, 120ms) var(--orvane-ease-standard, ease)' : '';
          });
        }
        if (!state.active) return;
        layout();
        cancelAnimationFrame(state.frame);
        state.frame = requestAnimationFrame(edgeScroll);
      };
      const onUp = () => finish(true);
      const onCancel = () => finish(false);
      const onKey = (key: KeyboardEvent) => {
        if (key.key === 'Escape') finish(false);
      };
      window.addEventListener('pointermove', onMove);
      window.addEventListener('pointerup', onUp);
      window.addEventListener('pointercancel', onCancel);
      window.addEventListener('keydown', onKey);
      window.addEventListener('blur', onUp);
      cleanup.current = () => {
        window.removeEventListener('pointermove', onMove);
        window.removeEventListener('pointerup', onUp);
        window.removeEventListener('pointercancel', onCancel);
        window.removeEventListener('keydown', onKey);
        window.removeEventListener('blur', onUp);
      };
    },
    [container, finish, layout],
  );

  // The click the browser reports after a drag must not select the row.
  const takeClick = useCallback(() => {
    if (!swallowClick.current) return false;
    swallowClick.current = false;
    return true;
  }, []);

  return { onPointerDown, takeClick };
}
