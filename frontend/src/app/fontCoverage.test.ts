import { describe, expect, it } from 'vitest';
import { DICTIONARIES } from '../i18n/dictionaries';
import { TEXT_FACE_FILES, fontFromDataUrl } from '../theme/fontFiles.testing';

// Every label of every language, Hangul included, must be in every weight: a character the face
// lacks would wait for, and then mix in, the system's font.
describe('embedded text faces', () => {
  const used = new Set<number>();
  for (const dictionary of Object.values(DICTIONARIES)) {
    for (const text of Object.values(dictionary)) {
      for (const ch of text) used.add(ch.codePointAt(0)!);
    }
  }

  it.each(Object.keys(TEXT_FACE_FILES))('%s draws every character of the dictionaries', (file) => {
    expect(used.size).toBeGreaterThan(300);
    const font = fontFromDataUrl(TEXT_FACE_FILES[file]!);
    const missing = [...used].filter((cp) => !font.hasGlyphForCodePoint(cp)).map((cp) => String.fromCodePoint(cp));
    expect(missing).toEqual([]);
  });
});
