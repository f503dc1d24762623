import { describe, expect, it } from 'vitest';
import { displayShortcut, shortcutDisplayParts, shortcutFromPress } from './shortcuts';

const press = (code: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}, key = code) => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe('recording a shortcut from a key press', () => {
  it.each([
    [press('KeyK', { ctrlKey: true, shiftKey: true }, 'K'), 'Ctrl+Shift+K'],
    [press('F5', { altKey: true }), 'Alt+F5'],
    [press('KeyA', {}, 'a'), 'A'],
    [press('Digit7', { metaKey: true, ctrlKey: true }, '7'), 'Ctrl+Cmd+7'],
    [press('F24'), 'F24'],
    // Presses that do not complete a combination leave the recorder waiting.
    [press('ShiftLeft', { shiftKey: true }, 'Shift'), null],
    [press('Space', {}, ' '), null],
    [press('ArrowUp', { ctrlKey: true }, 'ArrowUp'), null],
    [press('F25'), null],
  ])('%j records %s', (event, expected) => {
    expect(shortcutFromPress(event)).toBe(expected);
  });
});

describe('showing a shortcut', () => {
  it('shows the text unchanged off macOS and as symbols on macOS', () => {
    expect(displayShortcut('Alt+X', false)).toBe('Alt+X');
    expect(displayShortcut('Alt+X', true)).toBe('⌥X');
    expect(shortcutDisplayParts('Ctrl+Shift+K', false).join(' + ')).toBe('Ctrl + Shift + K');
    expect(shortcutDisplayParts('option + super + k', true)).toEqual(['⌥', '⌘', 'K']);
  });
});
