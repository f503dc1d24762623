import { describe, expect, it } from 'vitest';
import type { CatalogEntry, CloudInstallation, CloudWorkspace } from '../../cloud';
import { canRemoveSkill, filterByTag, hasNewerVersion, spaceAbilities, tagFilterOptions, UNCATEGORIZED } from './spaceRules';

const space = (workspaceType: CloudWorkspace['workspaceType'], role: string) => ({ workspaceType, role }) as CloudWorkspace;
const entry = (fields: {
  id?: string;
  createdBy?: string;
  tags?: string[];
  latest?: string | null;
  installed?: ReadonlyArray<readonly [string, string | null]>;
}): CatalogEntry => ({
  skill: { id: fields.id ?? 's', createdByUserId: fields.createdBy ?? 'someone', tags: fields.tags ?? [] } as CatalogEntry['skill'],
  latestVersion: fields.latest ? ({ id: fields.latest } as CatalogEntry['latestVersion']) : null,
  installations: (fields.installed ?? []).map(([status, installedVersionId]) => ({ status, installedVersionId }) as CloudInstallation),
});

describe('space abilities', () => {
  it.each([
    // workspace, role → manage, import, share/try, edit, leave
    ['team', 'owner', [true, true, true, true, false]],
    ['team', 'admin', [true, true, true, true, true]],
    ['team', 'member', [false, true, true, true, true]],
    ['team', 'viewer', [false, false, true, false, true]],
    ['creator', 'viewer', [false, false, false, false, true]],
    ['creator', 'member', [false, true, true, true, true]],
  ] as const)('%s %s', (type, role, expected) => {
    const a = spaceAbilities(space(type, role));
    expect([a.manageMembers, a.importSkills, a.shareAndTry, a.editInfo, a.leave]).toEqual(expected);
  });

  it('grants nothing that needs a workspace when none is selected', () => {
    expect(spaceAbilities(null)).toMatchObject({ manageMembers: false, importSkills: false, editInfo: false, leave: false });
  });

  it('lets members remove only what they created, and managers anything', () => {
    const mine = entry({ createdBy: 'me' });
    const theirs = entry({ createdBy: 'other' });
    expect(canRemoveSkill(space('team', 'member'), mine, 'me')).toBe(true);
    expect(canRemoveSkill(space('team', 'member'), theirs, 'me')).toBe(false);
    expect(canRemoveSkill(space('team', 'admin'), theirs, 'me')).toBe(true);
    expect(canRemoveSkill(space('team', 'member'), entry({ createdBy: '' }), null)).toBe(false);
  });
});

describe('new version badge', () => {
  it.each([
    [
      'one device behind',
      {
        latest: 'v2',
        installed: [
          ['installed', 'v2'],
          ['installed', 'v1'],
        ],
      },
      true,
    ],
    ['all current', { latest: 'v2', installed: [['installed', 'v2']] }, false],
    ['behind but not installed any more', { latest: 'v2', installed: [['uninstalled', 'v1']] }, false],
    ['no latest version', { latest: null, installed: [['installed', 'v1']] }, false],
    ['installed without a known version', { latest: 'v2', installed: [['installed', null]] }, false],
  ] as const)('%s', (_name, fields, expected) => {
    expect(hasNewerVersion(entry(fields))).toBe(expected);
  });
});

describe('tag filter', () => {
  const entries = [
    entry({ id: 'writer', tags: ['article-writing'] }),
    entry({ id: 'agent', tags: ['ai-agent'] }),
    entry({ id: 'plain', tags: [] }),
    entry({ id: 'unknown', tags: ['not-a-tag'] }),
  ];
  const labels = { all: '全部', uncategorized: '未分类' };

  it('offers all, the used level-one tags in table order, then uncategorized', () => {
    expect(tagFilterOptions(entries, 'zh-CN', labels).map((o) => o.label)).toEqual(['全部', 'AI Agent', '内容创作', '未分类']);
    expect(tagFilterOptions(entries.slice(0, 2), 'en-US', labels).map((o) => o.value)).toEqual(['', 'ai-agent', 'content-creation']);
  });

  it('keeps the records of a tag, its sub-tags included, or the untagged ones', () => {
    expect(filterByTag(entries, 'content-creation').map((e) => e.skill.id)).toEqual(['writer']);
    expect(filterByTag(entries, UNCATEGORIZED).map((e) => e.skill.id)).toEqual(['plain']);
    expect(filterByTag(entries, '')).toHaveLength(4);
  });
});
