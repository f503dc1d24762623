import { describe, expect, it } from 'vitest';
import { codeDigits, countryForDial, defaultDialCode, emailSuggestions, isValidTarget, normalizeTarget } from './signInRules';

describe('sign-in targets', () => {
  it.each([
    ['phone', '+1 (415) 555-2671', '+86', '+14155552671', true],
    ['phone', '13800138000', '+86', '+8613800138000', true],
    ['phone', '+0123456789', '+86', '+0123456789', false],
    ['phone', '123', '+86', '+86123', false],
    ['phone', '1234567890123456', '+1', '+11234567890123456', false],
    ['email', '  Alice@Example.COM ', '+86', 'alice@example.com', true],
    ['email', 'a b@x.com', '+86', 'a b@x.com', false],
    ['email', 'a@b@c.com', '+86', 'a@b@c.com', false],
    ['email', '@x.com', '+86', '@x.com', false],
    ['email', 'a@localhost', '+86', 'a@localhost', false],
  ] as const)('%s %j with %s is sent as %s (valid: %s)', (channel, text, dial, target, valid) => {
    expect(normalizeTarget(channel, text, dial)).toBe(target);
    expect(isValidTarget(channel, target)).toBe(valid);
  });

  it('keeps at most six digits of a typed code', () => {
    expect(codeDigits('12a3-45 678')).toBe('123456');
  });
});

describe('dial codes', () => {
  it.each([
    ['en-US', 'Asia/Shanghai', '+1'],
    ['zh-CN', 'America/New_York', '+86'],
    ['en', 'Asia/Tokyo', '+81'],
    ['de-XX', 'Europe/Berlin', '+49'],
    ['fr', 'Mars/Base', '+86'],
  ])('language %s in time zone %s starts with %s', (language, timeZone, dial) => {
    expect(defaultDialCode(language, timeZone)).toBe(dial);
  });

  it('shows the first country of a shared dial code', () => {
    expect(countryForDial('+1').code).toBe('US');
    expect(countryForDial('+999').code).toBe('CN');
  });
});

describe('e-mail suggestions', () => {
  it.each([
    ['bob@g', ['bob@gmail.com']],
    ['bob@gmail.com', []],
    ['bob', ['bob@gmail.com', 'bob@outlook.com', 'bob@qq.com', 'bob@163.com', 'bob@icloud.com']],
    ['bob@G', ['bob@gmail.com']],
    ['a@b@g', []],
    ['@g', []],
    ['a b', []],
    ['', []],
  ])('%j offers %j', (text, expected) => {
    expect(emailSuggestions(text)).toEqual(expected);
  });
});
