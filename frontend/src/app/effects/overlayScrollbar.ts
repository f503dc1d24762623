// One overlay scroll bar for the whole page. Native bars are hidden (they take width and look
// different on every platform); this thumb follows whichever element the user last scrolled and
// fades out shortly after scrolling stops.

export const HIDDEN_SCROLLBAR_CLASS = 'orvane-scrollbar-hidden';

const MIN_THUMB = 28;
const FADE_IN_MS = 150;
const FADE_OUT_MS = 300;
const HIDE_AFTER_MS = 300;
const FRAME_MS = 16;

export interface ThumbGeometry {
  trackHeight: number;
  thumbHeight: number;
  thumbOffset: number;
}

export function thumbGeometry(clientHeight: number, scrollHeight: number, scrollTop: number, trackHeight: number): ThumbGeometry {
  if (clientHeight <= 0 || scrollHeight <= clientHeight) return { trackHeight: 0, thumbHeight: 0, thumbOffset: 0 };
  const thumbHeight = Math.max(MIN_THUMB, (trackHeight * clientHeight) / scrollHeight);
  const thumbOffset = ((trackHeight - thumbHeight) * scrollTop) / (scrollHeight - clientHeight);
  return { trackHeight, thumbHeight, thumbOffset };
}

const easeOutCubic = (t: number) => 1 - (1 - t) ** 3;

export function installOverlayScrollbar(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  const track = doc.createElement('div');
  track.className = 'orvane-overlay-scrollbar';
  track.setAttribute('aria-hidden', 'true');
  const thumb = doc.createElement('div');
  thumb.className = 'orvane-overlay-scrollbar__thumb';
  track.appendChild(thumb);
  doc.body.appendChild(track);

  let tracked: Element | null = null;
  let opacity = 0;
  let fade: ReturnType<typeof setInterval> | undefined;
  let hideTimer: ReturnType<typeof setTimeout> | undefined;

  const layout = () => {
    if (!tracked || !tracked.isConnected) {
      track.style.height = '0px';
      thumb.style.height = '0px';
      return;
    }
    const isRoot = tracked === doc.documentElement || tracked === doc.body;
    const rect = isRoot ? { top: 0, height: win.innerHeight } : tracked.getBoundingClientRect();
    const geometry = thumbGeometry(tracked.clientHeight, tracked.scrollHeight, tracked.scrollTop, rect.height);
    track.style.top = `${rect.top}px`;
    track.style.height = `${geometry.trackHeight}px`;
    thumb.style.height = `${geometry.thumbHeight}px`;
    thumb.style.transform = `translateY(${geometry.thumbOffset}px)`;
  };

  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(layout) : null;

  const fadeTo = (target: 0 | 1) => {
    if (opacity === target && fade === undefined) return;
    if (fade !== undefined) clearInterval(fade);
    const from = opacity;
    const duration = target > from ? FADE_IN_MS : FADE_OUT_MS;
    const started = Date.now();
    fade = setInterval(() => {
      const t = Math.min(1, (Date.now() - started) / duration);
      opacity = t >= 1 ? target : from + (target - from) * easeOutCubic(t);
      thumb.style.opacity = opacity.toFixed(2);
      if (t >= 1) {
        clearInterval(fade);
        fade = undefined;
      }
    }, FRAME_MS);
  };

  const onScroll = (event: Event) => {
    const target = event.target === doc ? doc.documentElement : event.target;
    if (!(target instanceof Element)) return;
    if (hideTimer !== undefined) clearTimeout(hideTimer);
    if (target.closest(`.${HIDDEN_SCROLLBAR_CLASS}`)) {
      tracked = null;
      observer?.disconnect();
      layout();
      fadeTo(0);
      return;
    }
    if (tracked !== target) {
      observer?.disconnect();
      tracked = target;
      observer?.observe(target);
    }
    layout();
    fadeTo(1);
    hideTimer = setTimeout(() => fadeTo(0), HIDE_AFTER_MS);
  };

  doc.addEventListener('scroll', onScroll, { capture: true, passive: true });
  win.addEventListener('resize', layout);

  return () => {
    doc.removeEventListener('scroll', onScroll, { capture: true });
    win.removeEventListener('resize', layout);
    observer?.disconnect();
    if (fade !== undefined) clearInterval(fade);
    if (hideTimer !== undefined) clearTimeout(hideTimer);
    track.remove();
  };
}
