import { afterEach, describe, expect, it } from 'vitest';
import { currentWindowLabel, isDesktop, type WindowLabel } from './windowLabel';

// Tests write values the declared type forbids, on purpose.
const host = globalThis as unknown as Record<string, unknown>;
const ABSENT = Symbol('absent');

afterEach(() => {
  delete host.__QUILLMERE__;
});

const cases: Array<[name: string, injected: unknown, label: WindowLabel, desktop: boolean]> = [
  ['global absent (plain browser tab)', ABSENT, 'main', false],
  ['global explicitly undefined', undefined, 'main', false],
  ['global null', null, 'main', false],

  ['desktop main window', { windowLabel: 'main', desktop: true }, 'main', true],
  ['desktop quick-import window', { windowLabel: 'quick-import', desktop: true }, 'quick-import', true],

  ['unknown label', { windowLabel: 'settings', desktop: true }, 'main', true],
  ['label differing only in case', { windowLabel: 'Quick-Import', desktop: true }, 'main', true],
  ['label with surrounding space', { windowLabel: ' quick-import', desktop: true }, 'main', true],
  ['empty label', { windowLabel: '', desktop: true }, 'main', true],
  // Names every object carries must not pass as known labels.
  ['label naming an Object.prototype member', { windowLabel: 'constructor', desktop: true }, 'main', true],
  ['label of the wrong type', { windowLabel: ['quick-import'], desktop: true }, 'main', true],
  ['label missing', { desktop: true }, 'main', true],

  // The label and the desktop flag are independent of each other.
  ['desktop flag missing', { windowLabel: 'quick-import' }, 'quick-import', false],
  ['desktop false', { windowLabel: 'quick-import', desktop: false }, 'quick-import', false],
  ['desktop as the string "true"', { windowLabel: 'main', desktop: 'true' }, 'main', false],
  ['desktop as a truthy number', { windowLabel: 'main', desktop: 1 }, 'main', false],

  ['non-object global: a bare label string', 'quick-import', 'main', false],
  ['non-object global: true', true, 'main', false],
  ['non-object global: a number', 42, 'main', false],
];

describe('window label and desktop detection', () => {
  it.each(cases)('%s', (_name, injected, label, desktop) => {
    if (injected !== ABSENT) host.__QUILLMERE__ = injected;

    expect(currentWindowLabel()).toBe(label);
    expect(isDesktop()).toBe(desktop);
  });

  it('reads the window object the host writes to', () => {
    window.__QUILLMERE__ = {
      windowLabel: 'quick-import',
      desktop: true,
      pending: [],
      onEvent: null,
      deliver() {},
    };

    expect(currentWindowLabel()).toBe('quick-import');
    expect(isDesktop()).toBe(true);
  });
});
