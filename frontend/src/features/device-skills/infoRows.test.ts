import { describe, expect, it } from 'vitest';
import { applyFirstRowToAll, applyMediaChange, displayOverrides, rowErrors, rowFromLibrary, tagsAreValid, toggleTag } from './infoRows';
import { scanRow } from './infoRows.testing';
import { shareName } from '../../cloud/shareText';

const row = (values: Partial<ReturnType<typeof rowFromLibrary>['values']> = {}) => {
  const base = rowFromLibrary({ id: 'lib', title: 'pdf-tools', description: null, version: null, tags: ['development', 'code-review'] });
  return { ...base, values: { ...base.values, ...values } };
};

describe('tag picking', () => {
  it('keeps one level-one tag and at most three of its level-two tags, in the order chosen', () => {
    let tags = toggleTag([], 'development');
    for (const slug of ['bug-fix', 'code-review', 'git-assistant', 'frontend-dev']) tags = toggleTag(tags, slug);
    expect(tags).toEqual(['development', 'bug-fix', 'code-review', 'git-assistant']);
    expect(toggleTag(tags, 'code-review')).toEqual(['development', 'bug-fix', 'git-assistant']);
    expect(toggleTag(tags, 'education')).toEqual(['education']);
    expect(toggleTag(tags, 'development')).toEqual([]);
    expect(toggleTag(['development'], 'exam-prep')).toEqual(['development']);
  });

  it.each([
    [[], true],
    [['development', 'bug-fix'], true],
    [['bug-fix'], false],
    [['development', 'exam-prep'], false],
    [['development', 'education'], false],
    [['development', 'bug-fix', 'bug-fix'], false],
    [['development', 'nonsense'], false],
    [['development', 'bug-fix', 'code-review', 'git-assistant', 'frontend-dev'], false],
  ])('%j valid: %s', (tags, valid) => expect(tagsAreValid(tags)).toBe(valid));
});

describe('information rows', () => {
  it('opens a skill without a version at 1.0.0 and checks the version form', () => {
    expect(row().values.version).toBe('1.0.0');
    expect(rowErrors(row({ version: 'V2.0.1' }))).toEqual({});
    expect(rowErrors(row({ version: '1.2' })).version).toBe('deviceSkills.versionFormatError');
    expect(rowErrors(row({ version: '1.2.3 beta' })).version).toBe('deviceSkills.versionFormatError');
  });

  it('accepts a 120-character name and refuses a blank one', () => {
    expect(rowErrors(row({ displayName: 'x'.repeat(120) })).name).toBeUndefined();
    expect(rowErrors(row({ displayName: 'x'.repeat(121) })).name).toBe('deviceSkills.ingestNameTooLong');
    expect(rowErrors(row({ displayName: '   ' })).name).toBe('deviceSkills.ingestNameRequired');
  });

  it('writes only what changed, the version always, for an upload', () => {
    expect(displayOverrides(row(), { prefillIsDisplayValue: true })).toEqual({ displayVersion: '1.0.0' });
    expect(
      displayOverrides(row({ displayName: ' PDF ', displayDescription: 'd', tags: ['development'], version: 'v1.2.0' }), {
        prefillIsDisplayValue: true,
      }),
    ).toEqual({
      displayName: 'PDF',
      displayDescription: 'd',
      displayVersion: '1.2.0',
      tags: ['development'],
    });
    expect(displayOverrides(row())).toEqual({ tags: ['development', 'code-review'] });
  });
});

describe('rows of a claim', () => {
  it("gives rows two and three the first row's values but keeps their own names", () => {
    const [first, second, third] = [scanRow('a'), scanRow('b'), scanRow('c')];
    const edited = { ...first!, values: { ...first!.values, displayName: 'A', displayDescription: 'desc', tags: ['education'], version: '2.0.0' } };
    const applied = applyFirstRowToAll([edited, second!, third!]);
    expect(applied.map((r) => r.values.displayName)).toEqual(['A', 'b', 'c']);
    for (const r of applied.slice(1)) expect(r.values).toMatchObject({ displayDescription: 'desc', tags: ['education'], version: '2.0.0' });
    // Each row owns its copy of the tags.
    expect(applied[1]!.values.tags).not.toBe(applied[2]!.values.tags);
  });

  it('sends the tone with a claim and the version only when it changed', () => {
    const r = scanRow('a');
    expect(displayOverrides(r, { includeIconTone: true })).toEqual({ iconTone: r.iconTone });
    expect(r.iconTone).toBeGreaterThanOrEqual(1);
    expect(displayOverrides({ ...r, values: { ...r.values, version: '1.1.0' } }, { includeIconTone: true }).displayVersion).toBe('1.1.0');
  });
});

describe('media of a row', () => {
  const withCover = () =>
    rowFromLibrary({ id: 'lib', title: 't', description: null, version: '1.0.0', tags: [], coverBlobRef: 'blob:c', displayStyle: null });

  it('opens in cover style when the skill has a cover and no style, and keeps a custom icon as the chosen one', () => {
    expect(withCover().values.coverStyle).toBe('cover');
    const custom = rowFromLibrary({ id: 'l', title: 't', description: null, version: null, tags: [], icon: 'local:i', iconSource: 'custom' });
    expect(custom.values.icon).toBe('local:i');
    expect(custom.authorIcon).toBeNull();
    expect(custom.iconTouched).toBe(true);
  });

  it('counts a chosen icon as a change of icon, cover and style; a cover change as a cover change only', () => {
    const iconChosen = applyMediaChange(withCover(), { icon: 'local:i' });
    expect(displayOverrides(iconChosen)).toEqual({ icon: 'local:i', coverBlobRef: 'blob:c', displayStyle: 'icon' });
    const coverChosen = applyMediaChange(withCover(), { coverBlobRef: 'local:c2', coverStyle: 'cover' });
    expect(displayOverrides(coverChosen)).toEqual({ coverBlobRef: 'local:c2', displayStyle: 'cover' });
    expect(displayOverrides(withCover())).toEqual({});
  });

  it('refuses the cover style without a cover', () => {
    const row = applyMediaChange(withCover(), { coverBlobRef: null });
    expect(rowErrors(row).cover).toBe('deviceSkills.ingestCoverRequired');
    expect(rowErrors(applyMediaChange(row, { coverStyle: 'icon' })).cover).toBeUndefined();
  });

  it('adds the tone only when asked and known', () => {
    const row = rowFromLibrary({ id: 'l', title: 't', description: null, version: '1.0.0', tags: [], iconTone: 7 });
    expect(displayOverrides(row, { includeIconTone: true })).toEqual({ iconTone: 7 });
    expect(displayOverrides(row)).toEqual({});
  });
});

describe('install link text', () => {
  it('blanks control characters, drops symbols and emoji, and cuts to 40 characters', () => {
    expect(shareName('pdf\u0007tools 🚀 (beta)【新】「x」')).toBe('pdf tools (beta)【新】「x」');
    const long = `${'技能😀'.repeat(30)}`;
    expect(shareName(long)).toBe('技能'.repeat(20));
    expect([...shareName('a'.repeat(60))]).toHaveLength(40);
  });

  it('keeps every kind of blank as one space per run', () => {
    expect(shareName('pdf\u3000\u3000tools\u00a0x\u2003 \ty')).toBe('pdf tools x y');
    expect(shareName('\u3000名称\u00a0')).toBe('名称');
  });
});
