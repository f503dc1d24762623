import { describe, expect, it } from 'vitest';
import { displayOverrides, rowErrors, rowFromLibrary, tagsAreValid, toggleTag } from './infoRows';
import { shareName } from './useCloudActions';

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

describe('install link text', () => {
  it('blanks control characters, drops symbols and emoji, and cuts to 40 characters', () => {
    expect(shareName('pdf\u0007tools 🚀 (beta)【新】「x」')).toBe('pdf tools (beta)【新】「x」');
    const long = `${'技能😀'.repeat(30)}`;
    expect(shareName(long)).toBe('技能'.repeat(20));
    expect([...shareName('a'.repeat(60))]).toHaveLength(40);
  });
});
