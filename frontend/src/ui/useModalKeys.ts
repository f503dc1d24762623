// Keyboard rules of a modal panel: Escape asks to close, Tab and Shift+Tab stay inside the panel.
// Only the topmost open modal reacts, so Escape in a dialog opened from another dialog closes just
// that one; a key that something inside already handled (a menu's Escape) is left alone.

import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { focusableWithin, focusWithoutScroll } from './focus';

const openModals: symbol[] = [];

export interface ModalKeyOptions {
  active: boolean;
  onEscape?: () => void;
}

export function useModalKeys(panelRef: RefObject<HTMLElement | null>, { active, onEscape }: ModalKeyOptions): void {
  const escapeRef = useRef(onEscape);
  useLayoutEffect(() => {
    escapeRef.current = onEscape;
  });

  useEffect(() => {
    if (!active) return undefined;
    const id = Symbol('modal');
    openModals.push(id);

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || openModals[openModals.length - 1] !== id) return;
      const panel = panelRef.current;
      if (!panel) return;

      if (event.key === 'Escape') {
        if (escapeRef.current) {
          event.preventDefault();
          escapeRef.current();
        }
        return;
      }
      if (event.key !== 'Tab') return;

      const focusable = focusableWithin(panel);
      event.preventDefault();
      if (focusable.length === 0) {
        focusWithoutScroll(panel);
        return;
      }
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      const current = document.activeElement;
      const index = current instanceof HTMLElement ? focusable.indexOf(current) : -1;
      if (event.shiftKey) focusWithoutScroll(index <= 0 ? last : focusable[index - 1]);
      else focusWithoutScroll(index === -1 || index === focusable.length - 1 ? first : focusable[index + 1]);
    };

    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      const at = openModals.indexOf(id);
      if (at !== -1) openModals.splice(at, 1);
    };
  }, [active, panelRef]);
}
