// Remembers what had focus when a popup opened and gives focus back to it when the popup goes.

import { useLayoutEffect } from 'react';
import { focusWithoutScroll } from './focus';

export function useFocusReturn(active: boolean): void {
  useLayoutEffect(() => {
    if (!active) return undefined;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => {
      if (previous && previous.isConnected) focusWithoutScroll(previous);
    };
  }, [active]);
}
