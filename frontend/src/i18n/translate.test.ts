import { afterEach, describe, expect, it } from 'vitest';
import { sanitizedFailureText } from '../bridge';
import { useSettingsStore } from '../stores';
import { compareNames, relativeTime, sortByName, translate } from '.';
import { interpolate } from './translate';

afterEach(() => useSettingsStore.getState().setLocale('zh-CN'));

describe('placeholders', () => {
  it('replaces every placeholder whose word is given and keeps the others as written', () => {
    const text = '已添加 {count} / {max} 张';
    expect(interpolate(text, { count: 2, max: 6 })).toBe('已添加 2 / 6 张');
    expect(interpolate(text)).toBe(text);
    expect(interpolate(text, { count: 0 })).toBe('已添加 0 / {max} 张');
    expect(interpolate('{a}{a} {b_1}', { a: 'x', b_1: null })).toBe('xx null');
  });

  it('takes only own values, never inherited ones', () => {
    expect(interpolate('{toString} {constructor}', {})).toBe('{toString} {constructor}');
  });

  it('falls back to the reference text, then to the key', () => {
    expect(translate('en-US', 'windowTitlebar.close')).toBe('Close');
    expect(translate('fr-FR', 'windowTitlebar.close')).toBe('关闭');
    expect(translate('ko-KR', 'teamSkills.role.auditor')).toBe('teamSkills.role.auditor');
  });

  it('makes the failure-text rule follow the chosen locale', () => {
    expect(sanitizedFailureText('dir-missing: /somewhere', 'fallback')).toBe('技能目录已不存在，可能已被删除或移动。');
    useSettingsStore.getState().setLocale('en-US');
    expect(sanitizedFailureText('dir-missing: /somewhere', 'fallback')).toBe('The skill folder no longer exists. It may have been deleted or moved.');
  });
});

describe('relative time', () => {
  const now = new Date(2024, 4, 15, 12, 0, 0);
  const ago = (ms: number) => new Date(now.getTime() - ms);
  const S = 1000;
  const M = 60 * S;
  const H = 60 * M;
  const D = 24 * H;

  it.each([
    ['59 seconds', ago(59 * S), 'zh-CN', '刚刚'],
    ['a future time', new Date(now.getTime() + 10 * D), 'zh-CN', '刚刚'],
    ['61 seconds', ago(61 * S), 'en-US', '1 minute ago'],
    ['just under two days (whole days, never "yesterday")', ago(47 * H), 'en-US', '1 day ago'],
    ['23 hours', ago(23 * H + 59 * M), 'en-US', '23 hours ago'],
    ['ten days without a calendar month', ago(10 * D), 'en-US', '1 week ago'],
    ['one month and one day', new Date(2024, 3, 14, 12), 'en-US', '1 month ago'],
    ['a month short by a day', new Date(2024, 3, 16, 12), 'en-US', '4 weeks ago'],
    ['eleven months', new Date(2023, 5, 15, 12), 'en-US', '11 months ago'],
    ['two years', new Date(2022, 4, 1), 'en-US', '2 years ago'],
    ['thirty minutes in Japanese', ago(30 * M), 'ja-JP', '30 分前'],
  ] as const)('%s', (_case, value, locale, expected) => {
    expect(relativeTime(value, locale, locale === 'zh-CN' ? '刚刚' : 'just now', now)).toBe(expected);
  });

  it('gives an empty text for a value that is no date', () => {
    expect(relativeTime('not a date', 'en-US', 'just now', now)).toBe('');
  });
});

describe('name order', () => {
  it('orders names by Chinese collation in every locale', () => {
    useSettingsStore.getState().setLocale('en-US');
    const names = ['张三', 'beta', '阿里', 'Alpha', '北京'];
    expect(sortByName(names, (n) => n)).toEqual([...names].sort(new Intl.Collator('zh-CN').compare));
    expect(compareNames('阿里', '北京')).toBeLessThan(0);
  });
});
