import { describe, expect, it } from 'vitest';
import { normalizeInviteText } from './inviteCode';

describe('invite code text', () => {
  it.each([
    ['abc-d1o', 'ABCD10'],
    ['u', ''],
    [' i l o _ 7 ', '1107'],
    ['ZZZZZZZZ', 'ZZZZZZ'],
    ['ab😀c', 'ABC'],
  ])('%j becomes %j', (text, code) => {
    expect(normalizeInviteText(text)).toBe(code);
  });
});
