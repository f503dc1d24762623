import { describe, expect, it } from 'vitest';
import { groupScannedSkills } from '../../../stores';
import { deployment, libraryView, scanned } from '../../../stores/fixtures.testing';
import {
  agentCounts,
  applySavedOrder,
  applySavedSpaceOrder,
  globalCount,
  mergeVisibleOrder,
  moveEntry,
  projectCounts,
  visibleEntries,
} from './sidebarLists';

const entry = (value: string, count = 1) => ({ value, label: value, count });

describe('sidebar counts', () => {
  const views = [
    libraryView({ id: 'pdf', deployments: [deployment({ targetPath: '/h/.claude/skills/pdf', toolType: 'claude-code' })] }),
    libraryView({ id: 'copy', relPath: '.spaces/w/copy' }),
    libraryView({
      id: 'proj',
      deployments: [
        deployment({ targetPath: '/p/.agents/skills/proj', scope: 'project', projectRoot: '/p' }),
        deployment({ targetPath: '/p/sub/.agents/skills/proj', scope: 'project', projectRoot: '/p' }),
      ],
    }),
  ];
  const groups = groupScannedSkills([
    scanned({ path: '/h/.claude/skills/pdf', slug: 'pdf', agentToolType: 'claude-code' }),
    scanned({ path: '/h/.codex/skills/two', slug: 'two', agentToolType: 'codex' }),
    scanned({ path: '/h/.cursor/skills/two', slug: 'two', agentToolType: 'cursor' }),
    scanned({ path: '/q/.agents/skills/only', slug: 'only', source: 'project', projectRoot: '/q', agentToolType: '' }),
  ]);

  it('counts deployments and unmanaged copies per agent, a deployed folder once, and detected agents at 0', () => {
    expect(Object.fromEntries(agentCounts(views, groups, ['claude-code', 'gemini-cli']))).toEqual({
      'claude-code': 1,
      codex: 1,
      cursor: 1,
      'gemini-cli': 0,
    });
  });

  it('counts a library skill once per project however many copies it has there, and empty projects at 0', () => {
    expect(Object.fromEntries(projectCounts(views, groups, ['/q', '/empty']))).toEqual({ '/p': 1, '/q': 1, '/empty': 0 });
  });

  it('leaves space copies out of the global count', () => {
    expect(globalCount(views)).toBe(2);
  });
});

describe('sidebar order', () => {
  it('puts entries the saved order does not know first, then the saved ones in saved order', () => {
    expect(applySavedOrder([entry('a'), entry('b'), entry('c')], ['b', 'a']).map((e) => e.value)).toEqual(['c', 'b', 'a']);
    expect(applySavedOrder([entry('a'), entry('b')], []).map((e) => e.value)).toEqual(['a', 'b']);
    expect(applySavedOrder([entry('a')], ['gone', 'a']).map((e) => e.value)).toEqual(['a']);
  });

  it('lists a new team space after the saved ones', () => {
    expect(applySavedSpaceOrder([entry('new'), entry('t1'), entry('t2')], ['t2', 't1']).map((e) => e.value)).toEqual(['t2', 't1', 'new']);
  });

  it('hides empty entries while collapsed, and a drag among the visible keeps hidden places', () => {
    const full = applySavedOrder([entry('a'), entry('b'), entry('c', 0)], ['b', 'a']);
    expect(full.map((e) => e.value)).toEqual(['c', 'b', 'a']);
    const visible = visibleEntries(full, true).map((e) => e.value);
    expect(visible).toEqual(['b', 'a']);
    const dragged = moveEntry(visible, 1, 0);
    expect(
      mergeVisibleOrder(
        full.map((e) => e.value),
        visible,
        dragged,
      ),
    ).toEqual(['c', 'a', 'b']);
  });
});
