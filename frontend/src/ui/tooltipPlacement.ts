// Where a tooltip goes: on the requested side when it fits there, else on the opposite side;
// centred on the anchor and then kept inside the window's margins.

export type Placement = 'top' | 'bottom' | 'left' | 'right';

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface TooltipGeometry {
  placement: Placement;
  top: number;
  left: number;
  arrow: number;
}

const GAP = 8;
const MARGIN = 8;
const ARROW_INSET = 16;

const OPPOSITE: Record<Placement, Placement> = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };

function fits(side: Placement, anchor: Box, tip: { width: number; height: number }, viewport: { width: number; height: number }): boolean {
  switch (side) {
    case 'top':
      return anchor.top - GAP - tip.height >= MARGIN;
    case 'bottom':
      return anchor.top + anchor.height + GAP + tip.height <= viewport.height - MARGIN;
    case 'left':
      return anchor.left - GAP - tip.width >= MARGIN;
    case 'right':
      return anchor.left + anchor.width + GAP + tip.width <= viewport.width - MARGIN;
  }
}

const clamp = (value: number, min: number, max: number) => Math.min(Math.max(value, min), Math.max(min, max));

export function placeTooltip(
  requested: Placement,
  anchor: Box,
  tip: { width: number; height: number },
  viewport: { width: number; height: number },
): TooltipGeometry {
  const placement = fits(requested, anchor, tip, viewport) ? requested : OPPOSITE[requested];
  const vertical = placement === 'top' || placement === 'bottom';
  let top: number;
  let left: number;
  if (vertical) {
    top = placement === 'top' ? anchor.top - GAP - tip.height : anchor.top + anchor.height + GAP;
    left = anchor.left + anchor.width / 2 - tip.width / 2;
  } else {
    left = placement === 'left' ? anchor.left - GAP - tip.width : anchor.left + anchor.width + GAP;
    top = anchor.top + anchor.height / 2 - tip.height / 2;
  }
  top = clamp(top, MARGIN, viewport.height - MARGIN - tip.height);
  left = clamp(left, MARGIN, viewport.width - MARGIN - tip.width);
  const centre = vertical ? anchor.left + anchor.width / 2 - left : anchor.top + anchor.height / 2 - top;
  const length = vertical ? tip.width : tip.height;
  // A tooltip too short for both insets keeps its arrow in the middle.
  const arrow = length < 2 * ARROW_INSET ? length / 2 : clamp(centre, ARROW_INSET, length - ARROW_INSET);
  return { placement, top, left, arrow };
}
