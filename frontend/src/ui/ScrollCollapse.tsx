// A header that folds away while its list scrolls down and comes back when it scrolls up. Focus
// inside a folded header is parked and given back when it unfolds.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { COLLAPSE_INITIAL, nextCollapseState, type CollapseState } from './scrollCollapse';

export interface ScrollCollapseProps {
  scroller: HTMLElement | null;
  resetKey?: unknown;
  children: ReactNode;
}

export function ScrollCollapse({ scroller, resetKey, children }: ScrollCollapseProps) {
  const [collapsed, setCollapsed] = useState(false);
  const state = useRef<CollapseState>(COLLAPSE_INITIAL);
  const rootRef = useRef<HTMLDivElement>(null);
  const parkedFocus = useRef<HTMLElement | null>(null);

  useEffect(() => {
    state.current = COLLAPSE_INITIAL;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new list starts unfolded, whatever the last one did
    setCollapsed(false);
  }, [resetKey]);

  useEffect(() => {
    if (!scroller) return undefined;
    const onScroll = () => {
      const max = Math.max(0, scroller.scrollHeight - scroller.clientHeight);
      state.current = nextCollapseState(state.current, scroller.scrollTop, max);
      setCollapsed(state.current.collapsed);
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => scroller.removeEventListener('scroll', onScroll);
  }, [scroller]);

  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    if (collapsed) {
      const focused = document.activeElement;
      if (focused instanceof HTMLElement && root.contains(focused)) parkedFocus.current = focused;
    } else if (parkedFocus.current) {
      const element = parkedFocus.current;
      parkedFocus.current = null;
      if (element.isConnected) element.focus({ preventScroll: true });
    }
  }, [collapsed]);

  return (
    <div ref={rootRef} className={collapsed ? 'ui-scroll-collapse ui-scroll-collapse--collapsed' : 'ui-scroll-collapse'} inert={collapsed}>
      <div className="ui-scroll-collapse__inner">{children}</div>
    </div>
  );
}
