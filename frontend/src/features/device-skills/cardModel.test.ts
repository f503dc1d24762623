import { describe, expect, it } from 'vitest';
import { defaultTone } from '../../ui';
import { clampTone, columnCount, glyphOf, placeInColumns, rememberDecoded, wasDecoded, agentDisplayName } from './cardModel';

describe('card pieces', () => {
  it.each([
    [0, 1],
    [13, 1],
    [2.5, 1],
    [undefined, 1],
    ['3', 1],
    [12, 12],
    [7, 7],
  ])('tone %s draws as %s', (tone, expected) => {
    expect(clampTone(tone)).toBe(expected);
  });

  it('derives the default tone with FNV-1a over UTF-16 units', () => {
    // FNV-1a of "" is the offset basis 2166136261, which is 1 modulo 12.
    expect(defaultTone('')).toBe((2166136261 % 12) + 1);
    // "a": (2166136261 ^ 97) * 16777619 mod 2^32 = 3826002220.
    expect(defaultTone('a')).toBe((3826002220 % 12) + 1);
  });

  it.each([
    ['   ', '?'],
    ['éclair', 'É'],
    ['👩‍💻 coder', '👩‍💻'],
    ['  pdf', 'P'],
  ])('glyph of %j is %j', (name, glyph) => {
    expect(glyphOf(name, 'en-US')).toBe(glyph);
  });

  it.each([
    [700, 3, 2],
    [2000, 1, 1],
    [100, 5, 1],
    [1080, 9, 4],
  ])('a %i px wide container with %i cards has %i columns', (width, cards, columns) => {
    expect(columnCount(width, cards)).toBe(columns);
  });

  it('places each card in the lightest column, the leftmost on a tie', () => {
    expect(placeInColumns([2, 1, 1], 2)).toEqual([[0], [1, 2]]);
    expect(placeInColumns([1, 1, 1, 2, 1], 3)).toEqual([[0, 3], [1, 4], [2]]);
  });

  it('empties the decode memory when the 513th address arrives', () => {
    for (let i = 0; i < 512; i += 1) rememberDecoded(`blob:test-${i}`);
    expect(wasDecoded('blob:test-0')).toBe(true);
    rememberDecoded('blob:test-512');
    expect(wasDecoded('blob:test-0')).toBe(false);
    expect(wasDecoded('blob:test-512')).toBe(true);
  });

  it('names known agents and shows any other id unchanged, inherited names included', () => {
    expect(agentDisplayName('claude-code')).toBe('Claude Code');
    expect(agentDisplayName('my-agent')).toBe('my-agent');
    expect(agentDisplayName('constructor')).toBe('constructor');
  });
});
