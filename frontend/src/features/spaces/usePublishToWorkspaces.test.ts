import { describe, expect, it } from 'vitest';
import type { CloudWorkspace } from '../../cloud';
import { findConflicts, publishableTargets } from './usePublishToWorkspaces';

const ws = (id: string, workspaceType: CloudWorkspace['workspaceType'], role: CloudWorkspace['role']) =>
  ({ id, name: id, workspaceType, role }) as CloudWorkspace;

describe('publishing targets and conflicts', () => {
  it('offers teams or circles where the user may publish, never as a viewer', () => {
    const all = [ws('t1', 'team', 'member'), ws('t2', 'team', 'viewer'), ws('c1', 'creator', 'owner'), ws('p', 'personal', 'owner')];
    expect(publishableTargets(all, 'team').map((w) => w.id)).toEqual(['t1']);
    expect(publishableTargets(all, 'circle').map((w) => w.id)).toEqual(['c1']);
  });

  it('asks only where the same slug holds other content', async () => {
    const indexes: Record<string, Array<{ slug: string; name: string; latestContentHash: string | null }>> = {
      same: [{ slug: 'notes', name: 'Notes', latestContentHash: 'h1' }],
      other: [{ slug: 'notes', name: 'Team Notes', latestContentHash: 'h2' }],
      none: [{ slug: 'else', name: 'Else', latestContentHash: 'h2' }],
    };
    const load = async (id: string) => {
      if (id === 'down') throw new Error('unavailable');
      return indexes[id] ?? [];
    };
    const targets = ['same', 'other', 'none', 'down'].map((id) => ws(id, 'team', 'member'));
    const skill = { id: 's', name: 'Notes', slug: 'notes', contentHash: 'h1' };
    expect(await findConflicts(targets, skill, load)).toEqual([{ workspaceId: 'other', workspaceName: 'other', slug: 'notes', name: 'Team Notes' }]);
    expect(await findConflicts(targets, { ...skill, slug: '' }, load)).toEqual([]);
  });
});
