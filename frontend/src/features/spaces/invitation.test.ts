import { describe, expect, it } from 'vitest';
import { groupedCode, membersUsage, posterAddress, posterFileName, storageFigures, withoutScheme } from './invitation';

describe('poster address', () => {
  it.each([
    ['https://example.test/invite/join', 'ABC123', 'https://example.test/invite/j/ABC123'],
    ['https://example.test/invite/join/', 'ABC-123', 'https://example.test/invite/j/ABC123'],
    ['https://example.test/invite/', 'AB C_123', 'https://example.test/invite/j/ABC123'],
    ['https://example.test/w/joiner?ref=x#top', 'ABC123', 'https://example.test/w/joiner/j/ABC123'],
    ['https://example.test', 'ABC123', 'https://example.test/j/ABC123'],
  ])('%s', (url, code, expected) => {
    expect(posterAddress(url, code)).toBe(expected);
  });

  it('refuses addresses that are not web addresses', () => {
    expect(posterAddress('javascript:alert(1)', 'ABC123')).toBeNull();
    expect(posterAddress('not a url', 'ABC123')).toBeNull();
  });

  it('shows the address without its scheme and the code grouped', () => {
    expect(withoutScheme('https://example.test/j/ABC123')).toBe('example.test/j/ABC123');
    expect(groupedCode('ABC123')).toBe('ABC-123');
  });
});

describe('quota figures', () => {
  it('writes storage in GB with two decimals unless whole, the bar capped at 100', () => {
    expect(storageFigures(1610612736, 5368709120)).toEqual({ used: '1.50 GB', total: '5 GB', percent: 30 });
    expect(storageFigures(2 * 5368709120, 5368709120)?.percent).toBe(100);
    expect(storageFigures(10, 0)).toBeNull();
  });

  it('reads the member limit as unlimited during the beta or at 9999', () => {
    expect(membersUsage(12, 10, 'beta')).toEqual({ limit: null, over: false });
    expect(membersUsage(12, 9999, 'plan')).toEqual({ limit: null, over: false });
    expect(membersUsage(12, 10, 'plan')).toEqual({ limit: 10, over: true });
    expect(membersUsage(10, 10, 'plan')).toEqual({ limit: 10, over: false });
  });
});

describe('poster file name', () => {
  it('drops path separators from the workspace name', () => {
    expect(posterFileName('../a/b\\c')).toBe('..abc-invitation.png');
    expect(posterFileName(' / ')).toBe('team-invitation.png');
  });
});
