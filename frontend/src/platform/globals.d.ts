// What the desktop host injects at document start, before any of our scripts
// run. A plain browser (dev server, tests) has none of it, so every reader
// must treat it as possibly absent or malformed.

declare global {
  type QuillmereWindowLabel = 'main' | 'quick-import';

  interface QuillmereHostInfo {
    windowLabel: QuillmereWindowLabel;
    desktop: boolean;
  }

  // `var` (not let/const) is what makes it a property of globalThis/window.
  var __QUILLMERE__: QuillmereHostInfo | undefined;
}

export {};
