import { describe, expect, it } from 'vitest';
import { CAMPAIGNS, compareVersions, pendingCampaigns, type Campaign } from './campaigns';

const ids = (list: Campaign[]) => list.map((c) => c.id);

describe('announcement campaigns', () => {
  it.each([
    ['0.7.0', []],
    ['0.7.1', ['skill-cover-styles']],
    ['0.7.2-beta.1', ['skill-cover-styles']],
    ['0.7.4', ['capture-shortcut', 'skill-cover-styles']],
    ['0.10.0', ['capture-shortcut', 'skill-cover-styles']],
  ])('version %s qualifies for %j', (version, expected) => {
    expect(ids(pendingCampaigns(version, []))).toEqual(expected);
  });

  it('skips campaigns already seen, stops at maxVersion and orders by priority', () => {
    const extra: Campaign[] = [...CAMPAIGNS, { ...CAMPAIGNS[0]!, id: 'old', maxVersion: '0.7.4' }, { ...CAMPAIGNS[0]!, id: 'urgent', priority: 5 }];
    expect(ids(pendingCampaigns('0.7.4', ['capture-shortcut'], extra))).toEqual(['urgent', 'skill-cover-styles']);
    expect(ids(pendingCampaigns('0.7.3', [], extra))).toEqual(['urgent', 'capture-shortcut', 'skill-cover-styles', 'old']);
  });

  it('compares versions numerically', () => {
    expect(compareVersions('0.10.0', '0.9.9')).toBe(1);
    expect(compareVersions('1.0', '1.0.0')).toBe(0);
    expect(compareVersions('1.0.0-rc.1', '1.0.0')).toBe(-1);
  });
});
