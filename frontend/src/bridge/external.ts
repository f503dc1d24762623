// Leaving the page: opening addresses in the system browser and putting text
// on the system clipboard, each through a host plugin with a browser fallback.

import { hasDesktopBridge } from './presence';
import { invoke } from './transport';

const EXTERNAL_SCHEMES: ReadonlySet<string> = new Set(['http:', 'https:', 'mailto:']);

// The address as it will be handed on, or null when it must not be opened.
// Anything else (file:, javascript:, custom app schemes) could run or reveal
// something on this machine, so it is refused here and again by the host.
export function externalAddress(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return null;
  }
  return EXTERNAL_SCHEMES.has(parsed.protocol) ? parsed.href : null;
}

// Resolves true once the address was handed to the system browser (or, when
// that fails, to a new browser window), false when it was refused or nothing
// could open it.
export async function openExternal(url: string): Promise<boolean> {
  const address = externalAddress(url);
  if (address === null) {
    console.warn('[orvane] refused to open external address:', url);
    return false;
  }
  try {
    await invoke<void>('plugin:shell|open', { path: address });
    return true;
  } catch {
    try {
      window.open(address, '_blank', 'noopener,noreferrer');
      return true;
    } catch (error) {
      console.warn('[orvane] could not open external address:', error);
      return false;
    }
  }
}

export class ClipboardWriteError extends Error {
  constructor(cause: unknown) {
    super('clipboard-write-failed', { cause });
    this.name = 'ClipboardWriteError';
  }
}

// The pre-Clipboard-API way: select text in an invisible field and ask the
// document to copy. Some web views refuse the async API but still allow this.
function legacyCopy(text: string): boolean {
  if (typeof document.execCommand !== 'function' || !document.body) return false;

  const previousFocus = document.activeElement;
  const field = document.createElement('textarea');
  field.value = text;
  field.readOnly = true;
  field.setAttribute('aria-hidden', 'true');
  Object.assign(field.style, {
    position: 'fixed',
    top: '-9999px',
    left: '-9999px',
    opacity: '0',
    pointerEvents: 'none',
  });
  document.body.appendChild(field);
  try {
    field.focus({ preventScroll: true });
    field.select();
    field.setSelectionRange(0, text.length);
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    field.remove();
    if (previousFocus instanceof HTMLElement) previousFocus.focus({ preventScroll: true });
  }
}

// In the desktop app the host's clipboard is the only way tried: its failure
// is reported as is rather than masked by a browser path that the web view
// may half support.
export async function copyText(text: string): Promise<void> {
  if (hasDesktopBridge()) {
    try {
      await invoke<void>('plugin:clipboard-manager|write_text', { text });
      return;
    } catch (error) {
      throw new ClipboardWriteError(error);
    }
  }

  let firstError: unknown;
  try {
    if (typeof navigator.clipboard?.writeText !== 'function') throw new Error('navigator.clipboard.writeText is unavailable');
    await navigator.clipboard.writeText(text);
    return;
  } catch (error) {
    firstError = error;
  }
  if (!legacyCopy(text)) throw new ClipboardWriteError(firstError);
}
