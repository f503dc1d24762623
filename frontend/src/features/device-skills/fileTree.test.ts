import { describe, expect, it } from 'vitest';
import type { ManifestFile } from '../../bridge';
import { clampZoom, compareFiles, folderEntries, formatSize, skillDocumentPath, ZOOM_STEP } from './fileTree';

const file = (path: string, blobHash = path, size = 1): ManifestFile => ({ path, blobHash, size, mime: null, executable: false });

describe('file browser', () => {
  const base = [file('SKILL.md', 'a'), file('lib/util.py', 'u'), file('old/gone.txt', 'g'), file('docs/keep.md', 'k')];
  const local = [
    file('SKILL.md', 'a2'),
    file('lib/util.py', 'u'),
    file('lib/new.py', 'n'),
    file('fresh/one.txt', 'o'),
    file('docs/keep.md', 'k'),
    file('docs/extra.md', 'e'),
  ];
  const changes = compareFiles(local, base);

  it('marks added, modified and deleted files against the base version', () => {
    expect(changes.byPath).toEqual({ 'SKILL.md': 'modified', 'lib/new.py': 'added', 'fresh/one.txt': 'added', 'docs/extra.md': 'added' });
    expect(changes.deleted.map((f) => f.path)).toEqual(['old/gone.txt']);
  });

  it('lists folders first, badges whole-added and whole-deleted folders, and dots mixed ones', () => {
    const entries = folderEntries(local, '', changes, 'en-US');
    expect(entries.map((e) => [e.name, e.kind, e.wholeChange ?? null, e.change ?? null])).toEqual([
      ['docs', 'directory', null, 'added'],
      ['fresh', 'directory', 'added', 'added'],
      ['lib', 'directory', null, 'added'],
      ['old', 'directory', 'deleted', 'deleted'],
      ['SKILL.md', 'file', null, 'modified'],
    ]);
  });

  it('shows the modified dot for a folder holding one modified and one added file', () => {
    const files = [file('x/a.txt', 'a2'), file('x/b.txt', 'b')];
    const mixed = compareFiles(files, [file('x/a.txt', 'a')]);
    expect(folderEntries(files, '', mixed)[0]).toMatchObject({ name: 'x', change: 'modified', wholeChange: undefined });
  });

  it('lists a subfolder’s own files, deleted ones included', () => {
    expect(folderEntries(local, 'old', changes).map((e) => [e.name, !!e.deleted])).toEqual([['gone.txt', true]]);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [3 * 1024 ** 4, '3072 GB'],
  ])('%i bytes show as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [[file('README.md'), file('SKILL.md')], 'SKILL.md'],
    [[file('sub/skill.MD')], 'sub/skill.MD'],
    [[file('NOTSKILL.md')], null],
    [[], null],
  ])('finds the skill document in %j', (files, expected) => {
    expect(skillDocumentPath(files)).toBe(expected);
  });

  it('never zooms past 500 % however often it steps in', () => {
    let zoom = 1;
    for (let i = 0; i < 10; i += 1) zoom = clampZoom(zoom * ZOOM_STEP);
    expect(zoom).toBe(5);
    expect(clampZoom(0.01)).toBe(0.1);
  });
});
