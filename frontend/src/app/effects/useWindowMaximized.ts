// Mirrors the window's maximized state as a document class (square corners while maximized). The
// host sends no resize events of its own, so the page's resize event prompts the question again.

import { useEffect } from 'react';
import { isDesktop, isWindowMaximized } from '../../bridge';

export const MAXIMIZED_CLASS = 'orvane-window-maximized';

export function useWindowMaximized(): void {
  useEffect(() => {
    if (!isDesktop()) return undefined;
    let alive = true;
    let asked = 0;
    const refresh = () => {
      const ticket = ++asked;
      isWindowMaximized().then(
        (maximized) => {
          // Only the newest answer counts: a slow early answer must not undo a later one.
          if (alive && ticket === asked) document.documentElement.classList.toggle(MAXIMIZED_CLASS, maximized === true);
        },
        () => {
          /* unknown state: leave the class as it is */
        },
      );
    };
    refresh();
    window.addEventListener('resize', refresh);
    return () => {
      alive = false;
      window.removeEventListener('resize', refresh);
    };
  }, []);
}
