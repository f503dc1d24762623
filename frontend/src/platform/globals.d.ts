// What the desktop host injects at document start, before any of our scripts
// run. A plain browser (dev server, tests) has none of it, so every reader
// must treat it as possibly absent or malformed.

declare global {
  type QuillmereWindowLabel = 'main' | 'quick-import';

  interface QuillmereHostInfo {
    windowLabel: QuillmereWindowLabel;
    desktop: boolean;
    // Events the host delivered before the page installed `onEvent`, oldest
    // first. The page drains it once when it starts listening.
    pending: Array<[event: string, payload: unknown]>;
    onEvent: null | ((event: string, payload: unknown) => void);
    // The host calls this for every event; it hands the event to `onEvent`,
    // or queues it in `pending` while no handler is installed.
    deliver(event: string, payload: unknown): void;
    // Where the cloud service is, when the host overrides the build's origin (under test
    // automation, where it also serves the matching security policy).
    cloudOrigin?: string;
    // Under test automation: the release document the self-update looks up, and the update hosts
    // trusted for it (comma-separated).
    releaseDocumentUrl?: string;
    trustedUpdateHosts?: string;
    // "false" when no panel draws tray icons (no StatusNotifier host answered at start).
    trayHost?: string;
  }

  // `var` (not let/const) is what makes it a property of globalThis/window.
  var __QUILLMERE__: QuillmereHostInfo | undefined;
}

export {};
