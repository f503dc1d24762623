// When a header above a scrolling list folds away. Small movements are ignored so that the header
// does not flicker while the user reads; the bounce at the end of a list does not unfold it.

export interface CollapseState {
  collapsed: boolean;
  reference: number;
}

export const COLLAPSE_INITIAL: CollapseState = { collapsed: false, reference: 0 };

const TOP_ZONE = 4;
const THRESHOLD = 8;

export function nextCollapseState(state: CollapseState, offset: number, maxOffset: number): CollapseState {
  if (offset <= TOP_ZONE) return { collapsed: false, reference: offset };
  if (offset > maxOffset) return { collapsed: state.collapsed, reference: maxOffset };
  const moved = offset - state.reference;
  if (moved >= THRESHOLD) return { collapsed: true, reference: offset };
  if (moved <= -THRESHOLD) {
    const bouncingAtEnd = state.collapsed && offset >= maxOffset - 1;
    return { collapsed: bouncingAtEnd ? state.collapsed : false, reference: offset };
  }
  return state;
}
