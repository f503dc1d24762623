import { describe, expect, it } from 'vitest';
import { quickImportHeight } from './QuickImportPage';

const body = { bodyView: true, rows: 0, unresolved: 0, catalogError: false, uploading: false };

describe('quick-import window height', () => {
  it.each([
    ['three rows', { ...body, rows: 3 }, 326],
    ['ten rows reach the maximum', { ...body, rows: 10 }, 560],
    ['no rows rest at the minimum', body, 280],
    ['unresolved candidates only count beside rows', { ...body, rows: 0, unresolved: 2 }, 280],
    [
      'rows with unresolved candidates, a catalogue error and an upload',
      { ...body, rows: 2, unresolved: 1, catalogError: true, uploading: true },
      176 + 96 + 140 + 40 + 40,
    ],
    ['every view but the body rests', { ...body, bodyView: false, rows: 5 }, 280],
  ])('%s', (_, inputs, expected) => {
    expect(quickImportHeight(inputs)).toBe(expected);
  });
});
