import { describe, expect, it } from 'vitest';
import { groupScannedSkills } from '../../stores';
import { deployment, libraryView, scanned } from '../../stores/fixtures.testing';
import {
  buildRecords,
  categoryOptions,
  deviceView,
  isCloudMissing,
  libraryRecord,
  showCategoryTabs,
  type PageRecord,
  type ViewInput,
} from './records';

const agentDeploy = (target: string, toolType: string) => deployment({ targetPath: target, toolType, agentInstanceId: toolType });
const projectDeploy = (root: string, name: string) =>
  deployment({ targetPath: `${root}/.agents/skills/${name}`, scope: 'project', projectRoot: root });

function view(records: PageRecord[], extra: Partial<ViewInput> = {}) {
  return deviceView({ records, detectedToolTypes: [], projectSources: [], selectedAgent: null, selectedProject: null, firstSeen: {}, ...extra });
}

const names = (records: PageRecord[]) => records.map((record) => record.skill.name);

describe('page records', () => {
  it('derives the skill group of a library view from its deployments', () => {
    const record = libraryRecord(
      libraryView({
        id: 'pdf',
        deployments: [agentDeploy('/h/.claude/skills/pdf', 'claude-code'), agentDeploy('/h/.codex/skills/pdf', 'codex'), projectDeploy('/p', 'pdf')],
      }),
    );
    expect(record.skill).toMatchObject({
      id: 'library:pdf',
      agentToolTypes: ['claude-code', 'codex'],
      projectRoots: ['/p'],
      sources: ['tool_installed', 'project'],
      paths: ['/h/.claude/skills/pdf', '/h/.codex/skills/pdf', '/p/.agents/skills/pdf'],
    });
    expect(record.pathStates.every((state) => state.status === 'managed')).toBe(true);
  });

  it('shows a scanned folder that a library skill deploys to only once, as the library record', () => {
    const views = [libraryView({ id: 'pdf', deployments: [agentDeploy('/h/.claude/skills/pdf', 'claude-code')] })];
    const groups = groupScannedSkills([
      scanned({ path: '/h/.claude/skills/pdf', slug: 'pdf', name: 'pdf', agentToolType: 'claude-code' }),
      scanned({ path: '/h/.codex/skills/csv', slug: 'csv', name: 'csv' }),
    ]);
    const records = buildRecords(views, groups);
    expect(records.map((record) => record.skill.id)).toEqual(['library:pdf', 'global::csv']);
    expect(records[1]).toMatchObject({ source: 'local', actionState: 'can_upload', pathStates: [{ status: 'local_only' }] });
  });

  it('gives two views of one cloud skill that skill’s latest version', () => {
    const attribution = { cloudSkillId: 'c1' } as NonNullable<ReturnType<typeof libraryView>['attribution']>;
    const latest = { id: 'v2', versionNo: 2, contentHash: 'x' };
    const records = buildRecords([libraryView({ id: 'a', attribution }), libraryView({ id: 'b', attribution })], [], (id) =>
      id === 'c1' ? latest : null,
    );
    expect(records.map((record) => record.latestVersion?.id)).toEqual(['v2', 'v2']);
    expect(records.map((record) => record.skill.version)).toEqual(['2', '2']);
  });
});

describe('views', () => {
  const records = buildRecords(
    [
      libraryView({ id: 'bare' }),
      libraryView({ id: 'space', relPath: '.spaces/w1/space', deployments: [agentDeploy('/h/.codex/skills/space', 'codex')] }),
      libraryView({ id: 'proj', deployments: [projectDeploy('/work/a', 'proj'), projectDeploy('/work/b', 'proj')] }),
    ],
    groupScannedSkills([
      scanned({ path: '/h/.codex/skills/scan', slug: 'scan', name: 'scan', agentToolType: 'codex' }),
      scanned({ path: '/work/c/.agents/skills/only', slug: 'only', name: 'only', source: 'project', projectRoot: '/work/c', agentToolType: '' }),
    ]),
  );

  it.each([
    ['the library view lists library skills, space copies and scan-only skills excluded', {}, ['bare', 'proj']],
    ['an agent view lists what that agent holds, space copies included', { selectedAgent: 'codex' }, ['scan', 'space']],
    ['a project view lists that project only', { selectedProject: '/work/b' }, ['proj']],
    ['a scan-only project skill shows in its project', { selectedProject: '/work/c' }, ['only']],
  ])('%s', (_case, extra, expected) => {
    expect(names(view(records, extra).scoped).sort()).toEqual(expected);
  });

  it('resets a selection that nothing references to the library view', () => {
    const result = view(records, { selectedAgent: 'gone', selectedProject: null });
    expect(result).toMatchObject({ selectedAgent: null, agentFilter: 'library', scope: 'global' });
    expect(view(records, { selectedProject: '/nowhere' }).scope).toBe('global');
  });

  it('offers every project root with its count, configured empty projects included, sorted by folder name', () => {
    expect(view(records, { projectSources: ['/x/zeta', '/work/a'] }).projectOptions).toEqual([
      { root: '/work/a', count: 1 },
      { root: '/work/b', count: 1 },
      { root: '/work/c', count: 1 },
      { root: '/x/zeta', count: 0 },
    ]);
  });

  it('sorts by first-seen time of the primary path, newest first, then by name', () => {
    const sorted = view(records, { selectedAgent: 'codex', firstSeen: { '/h/.codex/skills/scan': 10 } }).scoped;
    expect(names(sorted)).toEqual(['scan', 'space']);
    expect(names(view(records, { selectedAgent: 'codex', firstSeen: {} }).scoped)).toEqual(['scan', 'space']);
    const newer = view(records, { selectedAgent: 'codex', firstSeen: { '/h/.codex/skills/space': 99, '/h/.codex/skills/scan': 10 } }).scoped;
    expect(names(newer)).toEqual(['space', 'scan']);
  });
});

describe('categories', () => {
  const workspaces = [
    { id: 't1', name: 'Team One', workspaceType: 'team' },
    { id: 'p', name: 'me', workspaceType: 'personal' },
  ];
  const team = (id: string, workspaceId: string) =>
    libraryRecord(
      libraryView({
        id,
        source: 'team',
        attribution: { workspaceId, cloudSkillId: id } as NonNullable<ReturnType<typeof libraryView>['attribution']>,
      }),
    );

  it.each([
    ['only local records hide the tabs', [libraryRecord(libraryView({ id: 'a' }))], ['all', 'local'], false],
    [
      'one personal and one local',
      [libraryRecord(libraryView({ id: 'a' })), libraryRecord(libraryView({ id: 'b', source: 'personal' }))],
      ['all', 'local', 'personal'],
      true,
    ],
    ['a known team and an unknown one', [team('x', 't1'), team('y', 'gone')], ['all', 'team:t1', 'team:'], true],
  ])('%s', (_case, records, expected, shown) => {
    const options = categoryOptions(records, workspaces);
    expect(options.map((option) => option.value)).toEqual(expected);
    expect(showCategoryTabs(options)).toBe(shown);
  });
});

describe('cloud missing', () => {
  const attributed = libraryRecord(
    libraryView({ id: 'a', attribution: { workspaceId: 'w1', cloudSkillId: 'c1' } as NonNullable<ReturnType<typeof libraryView>['attribution']> }),
  );
  it.each([
    ['absent from a ready catalogue of a known workspace', true, ['w1'], false, true],
    ['present in the catalogue', true, ['w1'], true, false],
    ['catalogue not ready (a request failed)', false, ['w1'], false, false],
    ['workspace not among the user’s', true, ['w2'], false, false],
  ])('%s', (_case, ready, workspaceIds, has, expected) => {
    expect(isCloudMissing(attributed, { ready, workspaceIds, has: () => has })).toBe(expected);
  });
});
