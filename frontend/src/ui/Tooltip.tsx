// Tooltip around one child element. Opening waits a moment so that a pointer passing over a
// toolbar does not flash labels, but once one tooltip has shown, the next opens at once.

import {
  cloneElement,
  isValidElement,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type KeyboardEvent,
  type PointerEvent,
  type ReactElement,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { showsFocusRing } from './focus';
import { placeTooltip, type Placement } from './tooltipPlacement';

const WARM_UP_MS = 500;
let lastOpenedAt = Number.NEGATIVE_INFINITY;

export interface TooltipProps {
  content: ReactNode;
  placement?: Placement;
  openDelay?: number;
  closeDelay?: number;
  disabled?: boolean;
  children: ReactElement;
}

type ChildProps = {
  disabled?: boolean;
  'aria-label'?: string;
  'aria-describedby'?: string;
  onPointerEnter?: (event: PointerEvent<HTMLElement>) => void;
  onPointerLeave?: (event: PointerEvent<HTMLElement>) => void;
  onPointerDown?: (event: PointerEvent<HTMLElement>) => void;
  onFocus?: (event: FocusEvent<HTMLElement>) => void;
  onBlur?: (event: FocusEvent<HTMLElement>) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLElement>) => void;
  ref?: unknown;
};

export function Tooltip({ content, placement = 'top', openDelay = 400, closeDelay = 80, disabled = false, children }: TooltipProps) {
  const tooltipId = useId();
  const anchorRef = useRef<HTMLElement | null>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [open, setOpen] = useState(false);
  const [geometry, setGeometry] = useState<{ style: CSSProperties; placement: Placement }>({ style: { visibility: 'hidden' }, placement });

  const clearTimer = () => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
  };

  const show = useCallback(() => {
    lastOpenedAt = Date.now();
    setOpen(true);
  }, []);

  const scheduleOpen = () => {
    clearTimer();
    // eslint-disable-next-line react-hooks/purity -- runs from pointer and focus handlers, never while rendering
    if (Date.now() - lastOpenedAt < WARM_UP_MS) show();
    else timer.current = setTimeout(show, openDelay);
  };

  const scheduleClose = () => {
    clearTimer();
    timer.current = setTimeout(() => setOpen(false), closeDelay);
  };

  const closeNow = useCallback(() => {
    clearTimer();
    setOpen(false);
  }, []);

  useEffect(() => clearTimer, []);

  const inactive = disabled || content === null || content === undefined || content === '' || content === false;
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a tooltip whose content goes away closes at once
    if (inactive) closeNow();
  }, [inactive, closeNow]);

  const reposition = useCallback(() => {
    const anchor = anchorRef.current;
    const tip = tipRef.current;
    if (!anchor || !tip) return;
    const a = anchor.getBoundingClientRect();
    const size = tip.getBoundingClientRect();
    const placed = placeTooltip(
      placement,
      { top: a.top, left: a.left, width: a.width, height: a.height },
      { width: size.width, height: size.height },
      { width: window.innerWidth, height: window.innerHeight },
    );
    setGeometry({
      placement: placed.placement,
      style: { top: placed.top, left: placed.left, ['--ui-tooltip-arrow' as string]: `${placed.arrow}px` },
    });
  }, [placement]);

  useLayoutEffect(() => {
    if (!open) return undefined;
    reposition();
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') closeNow();
    };
    window.addEventListener('scroll', reposition, true);
    window.addEventListener('resize', reposition);
    document.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('scroll', reposition, true);
      window.removeEventListener('resize', reposition);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, reposition, closeNow]);

  if (inactive || !isValidElement<ChildProps>(children)) return children;

  const child = children as ReactElement<ChildProps>;
  const own = child.props;
  const childDisabled = own.disabled === true;
  const sameAsLabel = typeof content === 'string' && content === own['aria-label'];
  const describedBy = open && !sameAsLabel ? [own['aria-describedby'], tooltipId].filter(Boolean).join(' ') : own['aria-describedby'];

  const handlers = {
    onPointerEnter: (event: PointerEvent<HTMLElement>) => {
      if (!childDisabled) own.onPointerEnter?.(event);
      if (event.pointerType !== 'touch') scheduleOpen();
    },
    onPointerLeave: (event: PointerEvent<HTMLElement>) => {
      if (!childDisabled) own.onPointerLeave?.(event);
      scheduleClose();
    },
    onPointerDown: (event: PointerEvent<HTMLElement>) => {
      if (!childDisabled) own.onPointerDown?.(event);
      closeNow();
    },
    onFocus: (event: FocusEvent<HTMLElement>) => {
      if (!childDisabled) own.onFocus?.(event);
      if (showsFocusRing(event.currentTarget)) scheduleOpen();
    },
    onBlur: (event: FocusEvent<HTMLElement>) => {
      if (!childDisabled) own.onBlur?.(event);
      scheduleClose();
    },
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      if (!childDisabled) own.onKeyDown?.(event);
      if (event.key === 'Escape') closeNow();
    },
  };

  const setAnchor = (element: HTMLElement | null) => {
    anchorRef.current = element;
  };

  // A disabled control fires no pointer events, so its handlers sit on a wrapper instead.
  const anchored = childDisabled ? (
    <span ref={setAnchor} className="ui-tooltip-anchor" {...handlers}>
      {cloneElement(child, { 'aria-describedby': describedBy })}
    </span>
  ) : (
    // eslint-disable-next-line react-hooks/refs -- own.ref is the child's ref prop, handed on to the clone; nothing reads it here
    cloneElement(child, { ...handlers, 'aria-describedby': describedBy, ref: mergeRefs(setAnchor, own.ref) })
  );

  return (
    <>
      {anchored}
      {open &&
        createPortal(
          <div ref={tipRef} id={tooltipId} role="tooltip" className={`ui-tooltip ui-tooltip--${geometry.placement}`} style={geometry.style}>
            <div className="ui-tooltip__body">{content}</div>
            <span className="ui-tooltip__arrow" aria-hidden="true" />
          </div>,
          document.body,
        )}
    </>
  );
}

function mergeRefs(own: (element: HTMLElement | null) => void, other: unknown) {
  return (element: HTMLElement | null) => {
    own(element);
    if (typeof other === 'function') other(element);
    else if (other && typeof other === 'object' && 'current' in other) (other as { current: unknown }).current = element;
  };
}

export function resetTooltipWarmUpForTests(): void {
  lastOpenedAt = Number.NEGATIVE_INFINITY;
}
