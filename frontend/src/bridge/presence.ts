// Two ways of asking "are we inside the desktop app?". They agree in both of
// the app's windows and in a plain browser tab; they differ only for a host
// object that is present but incomplete, which is why the few callers that
// care pick one deliberately.

export { isDesktop } from '../platform/windowLabel';

// Whether the host's injected object exists at all. The scan commands and the
// clipboard decide on this; most other desktop-only work asks `isDesktop()`,
// which also requires the host's explicit desktop flag.
export function hasDesktopBridge(): boolean {
  const host: unknown = globalThis.__QUILLMERE__;
  return typeof host === 'object' && host !== null;
}
