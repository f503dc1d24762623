import { describe, expect, it } from 'vitest';
import { scanned } from './fixtures.testing';
import { groupScannedSkills, isProjectOnly, primaryPath, sameScanList } from './scanGroups';

describe('grouping scanned skills', () => {
  it('joins one slug found in two agents, and keeps the project copy apart', () => {
    const groups = groupScannedSkills([
      scanned({ path: '/h/.codex/skills/pdf', slug: 'pdf', name: 'PDF', agentToolType: 'codex', createdAt: 20, modifiedAt: 5 }),
      scanned({ path: '/h/.claude/skills/pdf', slug: 'pdf', name: 'Other name', agentToolType: 'claude-code', createdAt: 10, modifiedAt: 9 }),
      scanned({ path: '/p/.agents/skills/pdf', slug: 'pdf', name: 'PDF', source: 'project', projectRoot: '/p/', agentToolType: '' }),
    ]);
    expect(groups).toHaveLength(2);
    const global = groups.find((group) => group.id.startsWith('global'));
    expect(global).toMatchObject({
      name: 'PDF',
      paths: ['/h/.claude/skills/pdf', '/h/.codex/skills/pdf'],
      agentToolTypes: ['claude-code', 'codex'],
      createdAt: 10,
      modifiedAt: 9,
    });
    expect(global?.observations.map((o) => o.path)).toEqual(['/h/.claude/skills/pdf', '/h/.codex/skills/pdf']);
    const project = groups.find((group) => group.id.startsWith('project'));
    expect(project?.id).toBe('project:/p:pdf');
    expect(project && isProjectOnly(project)).toBe(true);
    expect(global && isProjectOnly(global)).toBe(false);
  });

  it.each([
    ['different content hashes stay two groups though the names match', [{ contentHash: 'a' }, { contentHash: 'b' }], 2],
    ['equal content hashes without slug form one group', [{ contentHash: 'a' }, { contentHash: 'a' }], 1],
    ['no slug and no hash groups by path, so two folders stay apart', [{}, {}], 2],
  ])('%s', (_case, extras, count) => {
    const skills = extras.map((extra, index) => scanned({ path: `/h/s${index}`, name: 'same', ...extra }));
    expect(groupScannedSkills(skills)).toHaveLength(count);
  });

  it('sorts groups by name in Chinese collation and picks the matching copy as primary path', () => {
    const groups = groupScannedSkills([
      scanned({ path: '/b', slug: 'b', name: 'beta' }),
      scanned({ path: '/a2', slug: 'a', name: 'alpha', contentHash: 'x' }),
      scanned({ path: '/a1', slug: 'a', name: 'alpha', contentHash: 'y', agentToolType: 'cursor' }),
    ]);
    expect(groups.map((group) => group.name)).toEqual(['alpha', 'beta']);
    const alpha = groups[0];
    expect(alpha && primaryPath(alpha)).toBe('/a2');
    expect(alpha && primaryPath(alpha, 'cursor')).toBe('/a1');
  });
});

describe('scan list equality', () => {
  const a = scanned({ path: '/a', slug: 'a' });
  const b = scanned({ path: '/b', slug: 'b' });
  it.each([
    ['same skills in the same order', [a, b], [{ ...a }, { ...b }], true],
    ['same skills in another order', [a, b], [b, a], false],
    ['a changed description', [a], [{ ...a, description: 'new' }], false],
    ['absent and empty values count the same', [a], [{ ...a, icon: '' }], true],
    ['different lengths', [a], [a, b], false],
  ])('%s', (_case, left, right, equal) => {
    expect(sameScanList(left, right)).toBe(equal);
  });
});
