// Global shortcut texts: key names joined by "+", modifiers first (Ctrl, Alt, Shift, Cmd), then one
// letter, digit or function key. macOS shows the modifier symbols; other systems show the text.

import { platformWord } from './platformWord';

export const DEFAULT_CAPTURE_SHORTCUT = 'Alt+X';
export const DEFAULT_LINK_SHORTCUT = 'Alt+L';

const MAC_SYMBOLS: Record<string, string> = {
  ctrl: '⌃',
  control: '⌃',
  alt: '⌥',
  option: '⌥',
  shift: '⇧',
  cmd: '⌘',
  command: '⌘',
  super: '⌘',
};

const macPart = (part: string) => MAC_SYMBOLS[part.trim().toLowerCase()] ?? part.trim().toUpperCase();

export function shortcutDisplayParts(text: string, mac = platformWord() === 'macos'): string[] {
  return text.split('+').map((part) => (mac ? macPart(part) : part.trim()));
}

export function displayShortcut(text: string, mac = platformWord() === 'macos'): string {
  return mac ? text.split('+').map(macPart).join('') : text;
}

// The key name of a press, from its physical code; keys outside the grammar have none.
export function shortcutKeyName(code: string): string | null {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1]!;
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1]!;
  match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  return match ? code : null;
}

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);

export interface ShortcutPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// The shortcut a key press records, or null when the press does not complete one.
export function shortcutFromPress(press: ShortcutPress): string | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  const name = shortcutKeyName(press.code);
  if (name === null) return null;
  const parts = [press.ctrlKey && 'Ctrl', press.altKey && 'Alt', press.shiftKey && 'Shift', press.metaKey && 'Cmd'].filter((p): p is string => !!p);
  return [...parts, name].join('+');
}
