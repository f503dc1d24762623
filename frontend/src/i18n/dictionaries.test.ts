import { describe, expect, it } from 'vitest';
import { DICTIONARIES } from './dictionaries';
import { LOCALES } from './locales';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const reference = DICTIONARIES['zh-CN'];

describe('dictionaries', () => {
  it('have one dictionary per menu locale', () => {
    expect(Object.keys(DICTIONARIES).sort()).toEqual(LOCALES.map((l) => l.id).sort());
  });

  it.each(LOCALES.map((l) => l.id))('%s has exactly the reference key set, each with a text', (locale) => {
    const dictionary: Record<string, string> = DICTIONARIES[locale];
    expect(Object.keys(dictionary).sort()).toEqual(Object.keys(reference).sort());
    expect(Object.entries(dictionary).filter(([, text]) => text.trim() === '')).toEqual([]);
  });

  // A translation that loses or renames a placeholder shows the raw "{word}" to the user.
  it.each(LOCALES.map((l) => l.id))('%s uses the same placeholders as the reference for every key', (locale) => {
    const dictionary: Record<string, string> = DICTIONARIES[locale];
    const mismatched = Object.entries(reference).filter(([key, text]) => placeholders(text).join() !== placeholders(dictionary[key] ?? '').join());
    expect(mismatched.map(([key]) => key)).toEqual([]);
  });

  it('names keys as a namespace, a dot and camelCase parts', () => {
    const malformed = Object.keys(reference).filter((key) => !/^[a-z][A-Za-z0-9]*(\.[a-z][A-Za-z0-9]*)+$/.test(key));
    expect(malformed).toEqual([]);
  });

  it.each([
    ['en-US', 'authDialog.loginNow', 'Sign in now'],
    ['zh-CN', 'deviceSkills.resetSkill', '丢弃更改'],
    ['zh-CN', 'nav.teamSkills', '团队空间'],
    ['zh-CN', 'skillDetail.versionCurrent', '当前'],
  ] as const)('%s reads %s as %j', (locale, key, text) => {
    expect(DICTIONARIES[locale][key]).toBe(text);
  });
});
