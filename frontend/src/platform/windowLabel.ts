export type WindowLabel = QuillmereWindowLabel;

const KNOWN_LABELS: ReadonlySet<string> = new Set<WindowLabel>(['main', 'quick-import']);

// The declared type describes what a correct host injects; at run time we
// may be in a browser tab or an older host, so look at it as untrusted.
// Read on every call rather than cached at import: the host sets it before
// our scripts run, and tests replace it between cases.
function hostInfo(): Record<string, unknown> | undefined {
  const info: unknown = globalThis.__QUILLMERE__;
  return typeof info === 'object' && info !== null ? (info as Record<string, unknown>) : undefined;
}

export function currentWindowLabel(): WindowLabel {
  const label = hostInfo()?.windowLabel;
  // An unrecognised label falls back to the main window: it can do
  // everything the quick-import window can, so nothing becomes unreachable.
  return typeof label === 'string' && KNOWN_LABELS.has(label) ? (label as WindowLabel) : 'main';
}

// Only a host that says so lacks a tray: a browser or an older host keeps the tray's way to the
// settings as the only one.
export function trayHostMissing(): boolean {
  return hostInfo()?.trayHost === 'false';
}

export function isDesktop(): boolean {
  return hostInfo()?.desktop === true;
}
