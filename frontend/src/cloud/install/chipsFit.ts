// How many installed-target chips fit in one row beside the label, the more button and the add
// button, 8 pixels apart.

export const CHIP_GAP = 8;

export function visibleChipCount(widths: {
  container: number | null;
  label: number | null;
  chips: readonly (number | null)[];
  more: number | null;
  add: number | null;
}): number {
  const total = widths.chips.length;
  const { container, label, more, add } = widths;
  if (container === null || label === null || more === null || add === null || widths.chips.some((w) => w === null)) return total;
  const chips = widths.chips as number[];
  for (let n = total; n >= 0; n -= 1) {
    const parts = [label, ...chips.slice(0, n), ...(n < total ? [more] : []), add];
    const width = parts.reduce((sum, w) => sum + w, 0) + CHIP_GAP * (parts.length - 1);
    if (width <= container) return n;
  }
  return 0;
}

// The floating list opens below its button, or above it near the window's bottom, and is
// right-aligned with the button unless that would cross the window's left edge.
export function morePanelPosition(
  button: { left: number; right: number; top: number; bottom: number },
  panel: { width: number; height: number },
  viewport: { height: number },
): { top: number; left: number } {
  const below = button.bottom + 4;
  const top = below + panel.height > viewport.height - 8 ? button.top - 4 - panel.height : below;
  const rightAligned = button.right - panel.width;
  return { top, left: rightAligned < 0 ? button.left : rightAligned };
}
