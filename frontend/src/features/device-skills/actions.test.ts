import { describe, expect, it } from 'vitest';
import type { ListingActionState } from '../../bridge';
import { menuActions, primaryAction, type ActionContext } from './actions';
import { deployment, libraryView, scanned } from '../../stores/fixtures.testing';
import { libraryRecord, scanOnlyRecord, type RecordSource } from './records';
import { groupScannedSkills } from '../../stores';

const base: ActionContext = { signedIn: true, teamViewer: false, rowOperation: null, scope: 'global', selectedAgent: null, selectedProject: null };

function record(actionState: ListingActionState, source: RecordSource = 'personal', listingSyncState: 'synced' | 'stale' = 'synced') {
  return libraryRecord(libraryView({ id: 's', actionState, source, listingSyncState }));
}

describe('primary action', () => {
  it.each([
    ['an upload in flight wins over every state', record('can_update'), { rowOperation: 'uploading' as const }, 'uploading'],
    ['a failed update offers a retry', record('idle'), { rowOperation: 'retryable_error' as const }, 'retry'],
    ['a local skill uploads, signed in or not', record('can_upload', 'local'), { signedIn: false }, 'upload'],
    ['a changed space skill resubmits when signed in', record('can_upload'), {}, 'reupload'],
    ['a changed space skill offers nothing when signed out', record('can_upload'), { signedIn: false }, null],
    ['a team viewer gets the update button instead of the conflict', record('conflict', 'team'), { teamViewer: true }, 'update'],
    ['a conflict for a member', record('conflict', 'team'), {}, 'conflict'],
    ['a stale listing resubmits in the library view', record('idle', 'personal', 'stale'), {}, 'reupload'],
    ['a stale listing offers nothing in an agent view', record('idle', 'personal', 'stale'), { selectedAgent: 'codex' }, null],
    ['a stale listing offers nothing signed out', record('idle', 'personal', 'stale'), { signedIn: false }, null],
    ['an idle synced skill offers nothing', record('idle'), {}, null],
  ])('%s', (_case, input, ctx, expected) => {
    expect(primaryAction(input, { ...base, ...ctx })?.kind ?? null).toBe(expected);
  });

  it('offers the project submit for a locally modified project copy, except to a team viewer', () => {
    const modified = libraryRecord(
      libraryView({
        id: 's',
        actionState: 'idle',
        deployments: [deployment({ targetPath: '/p/.agents/skills/s', scope: 'project', projectRoot: '/p', healthStatus: 'locally_modified' })],
      }),
    );
    const project = { ...base, scope: 'project' as const, selectedProject: '/p' };
    expect(primaryAction(modified, project)?.kind).toBe('submitProject');
    expect(primaryAction(modified, { ...project, teamViewer: true })?.kind ?? null).toBe(null);
    expect(primaryAction(modified, { ...project, selectedProject: '/other' })?.kind ?? null).toBe(null);
  });
});

describe('menu', () => {
  const kinds = (items: ReturnType<typeof menuActions>) => items.map((item) => item.kind);

  it('offers the library view everything, uninstall last and separated', () => {
    const items = menuActions(record('idle'), base);
    expect(kinds(items)).toEqual(['openDirectory', 'viewDetails', 'share', 'editDisplayInfo', 'deployToAgents', 'addToProject', 'uninstall']);
    expect(items.at(-1)).toMatchObject({ danger: true, separatorBefore: true });
    expect(items[0]?.path).toBe('/lib/s');
  });

  it('adds the project repairs by the project deployment’s health and unlinks instead of uninstalling', () => {
    const diverged = libraryRecord(
      libraryView({
        id: 's',
        deployments: [
          deployment({ targetPath: '/p/.agents/skills/s', scope: 'project', projectRoot: '/p', healthStatus: 'diverged' }),
          deployment({ targetPath: '/q/.agents/skills/s', scope: 'project', projectRoot: '/q', healthStatus: 'target_missing' }),
        ],
      }),
    );
    const ctx = { ...base, scope: 'project' as const, selectedProject: '/p' };
    expect(kinds(menuActions(diverged, ctx))).toEqual([
      'resolveProjectConflict',
      'viewDetails',
      'deployToAgents',
      'addToProject',
      'removeProjectDeployment',
    ]);
    expect(kinds(menuActions(diverged, { ...ctx, selectedProject: '/q' }))).toContain('redeployProject');
  });

  it('opens an agent’s own copy, offers a replaced link’s repair, and no cloud items outside the library view', () => {
    const linked = libraryRecord(
      libraryView({ id: 's', deployments: [deployment({ targetPath: '/h/.codex/skills/s', toolType: 'codex', healthStatus: 'link_replaced' })] }),
    );
    const items = menuActions(linked, { ...base, selectedAgent: 'codex' });
    expect(kinds(items)).toEqual(['openDirectory', 'resolveLinkReplaced', 'viewDetails', 'deployToAgents', 'addToProject', 'uninstall']);
    expect(items[0]?.path).toBe('/h/.codex/skills/s');
    expect(items[1]?.deployment?.targetPath).toBe('/h/.codex/skills/s');
  });

  it('opens a scan-only project skill only when it has exactly one folder', () => {
    const [one] = groupScannedSkills([scanned({ path: '/p/.agents/skills/x', slug: 'x', source: 'project', projectRoot: '/p' })]);
    const ctx = { ...base, scope: 'project' as const, selectedProject: '/p' };
    expect(one && kinds(menuActions(scanOnlyRecord(one), ctx))[0]).toBe('openDirectory');
    const [two] = groupScannedSkills([
      scanned({ path: '/p/.agents/skills/x', slug: 'x', source: 'project', projectRoot: '/p' }),
      scanned({ path: '/p/.agents/skills/x2', slug: 'x', source: 'project', projectRoot: '/p' }),
    ]);
    expect(two && kinds(menuActions(scanOnlyRecord(two), ctx))).not.toContain('openDirectory');
  });
});
