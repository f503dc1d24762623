import { describe, expect, it } from 'vitest';
import { jsonArgumentBody, toJsonBytes } from './bytes';

const decoded = (body: string | Uint8Array) => (typeof body === 'string' ? body : new TextDecoder().decode(body));

// What the body must equal: JSON.stringify of the same value with every Uint8Array as a number array.
const plain = (value: unknown) => JSON.stringify(value, (_key, member: unknown) => (member instanceof Uint8Array ? Array.from(member) : member));

describe('jsonArgumentBody', () => {
  const every = Uint8Array.from({ length: 256 }, (_, i) => i);
  const view = new Uint8Array([9, 99, 100, 255, 0, 10]).subarray(1, 5);

  it.each<[string, unknown]>([
    ['every byte value', { bytes: every }],
    ['an empty list', { bytes: new Uint8Array(0) }],
    ['a view into a larger buffer', { bytes: view }],
    [
      'files among other arguments, with text in several scripts',
      {
        ownerUserId: 'usr-1',
        manifest: { rootPath: '技能', files: [{ path: 'SKILL.md', size: 3 }] },
        files: [
          { path: 'SKILL.md', content: new Uint8Array([35, 32, 10]) },
          { path: 'docs/説明.md', content: new Uint8Array(0) },
          { path: 'a"b\\c', content: every },
        ],
        listing: { name: 'pdf 工具 ✓', description: null },
      },
    ],
    // Argument text that looks like the placeholder stays text.
    ['text shaped like a placeholder', { note: '\u0000bytes-0', other: '"\\u0000bytes-', bytes: new Uint8Array([1]) }],
  ])('writes %s as JSON.stringify writes the number arrays', (_name, value) => {
    expect(decoded(jsonArgumentBody(value))).toBe(plain(value));
  });

  it('answers text when there are no byte lists, and bytes when there are', () => {
    expect(jsonArgumentBody({ path: 'a', list: [1, 2] })).toBe('{"path":"a","list":[1,2]}');
    expect(jsonArgumentBody({ bytes: new Uint8Array([1]) })).toBeInstanceOf(Uint8Array);
  });
});

describe('toJsonBytes', () => {
  it('keeps number arrays as numbers, copied, and typed bytes as bytes', () => {
    const numbers = [1, 300];
    const sent = toJsonBytes(numbers);
    expect(sent).toEqual([1, 300]);
    expect(sent).not.toBe(numbers);
    expect(Array.from(toJsonBytes(new Uint8Array([4, 5]).buffer))).toEqual([4, 5]);
  });
});
