import { describe, expect, it } from 'vitest';
import { isValidUsername, userDisplayName } from './displayName';

describe('display names', () => {
  it.each([
    [{ username: '  Ada   Lovelace ', githubLogin: 'ada' }, 'Ada Lovelace'],
    [{ username: '   ', githubLogin: ' ada ' }, 'ada'],
    [{ githubLogin: 'g'.repeat(40) }, 'g'.repeat(32)],
    [{ email: ' bob.smith@example.com' }, 'bob.smith'],
    [{ phone: '+8613800138000' }, '用户8000'],
    [{ username: '😀'.repeat(40) }, '😀'.repeat(40)],
    [{ email: `${'😀'.repeat(40)}@x.com` }, '😀'.repeat(32)],
    [{}, ''],
    [null, ''],
  ])('%j is shown as %j', (user, name) => {
    expect(userDisplayName(user)).toBe(name);
  });

  it.each([
    ['a'.repeat(32), true],
    ['a'.repeat(33), false],
    ['    ', false],
    [' two  words ', true],
    ['字'.repeat(32), true],
  ])('%j is a valid user name: %s', (name, valid) => {
    expect(isValidUsername(name)).toBe(valid);
  });
});
