import { describe, expect, it, vi } from 'vitest';
import { applyMediaChange, type InfoRow } from './infoRows';
import type { PageRecord } from './records';
import { IconSaveError, libraryInfoRow, saveDisplayInfo, saveIcon, type DisplayEditSteps } from './useDisplayInfoEdit';

function record(library: Partial<NonNullable<PageRecord['library']>> = {}): PageRecord {
  return {
    skill: { id: 'library:lib1', name: 'pdf-tools', description: 'Reads PDFs', version: '1.0.0', icon: null },
    source: 'personal',
    actionState: 'synced',
    pathStates: [],
    latestVersion: null,
    installations: [],
    cloudMissing: false,
    library: {
      librarySkillId: 'lib1',
      libraryPath: '/home/u/.skills/pdf-tools',
      relPath: 'pdf-tools',
      actionState: 'synced',
      listingSyncState: 'synced',
      coverBlobRef: null,
      displayStyle: 'icon',
      displayTitle: 'pdf-tools',
      displayDescription: 'Reads PDFs',
      displayVersion: '1.0.0',
      displayIcon: null,
      displayIconSource: null,
      iconTone: 4,
      declaredIcon: null,
      tags: ['office-productivity', 'pdf-processing'],
      attributionWorkspaceIds: ['ws1'],
      deployments: [],
      ownerUserId: 'u1',
      cloudSkillId: 'sk1',
      workspaceId: 'ws1',
      workspaceType: 'personal',
      baseVersion: null,
      baseHash: null,
      createdAt: '',
      updatedAt: '',
      ...library,
    },
  } as unknown as PageRecord;
}

function fakeSteps(options: { patchFails?: boolean } = {}) {
  const calls: Array<[string, unknown]> = [];
  const log =
    (name: string) =>
    async (args: unknown): Promise<void> => {
      calls.push([name, args]);
    };
  const steps: DisplayEditSteps = {
    setMetadata: log('metadata'),
    setIcon: log('icon'),
    setCover: log('cover'),
    setStyle: log('style'),
    markSynced: log('synced'),
    promote: async (reference) => (reference.startsWith('local:') ? `blob:${reference.slice(6)}` : reference),
    patch: async (_ws, _skill, body) => {
      calls.push(['patch', body]);
      if (options.patchFails) throw new Error('offline');
    },
  };
  return { calls, steps };
}

const context = { ownerUserId: 'u1', personalWorkspaceId: 'ws-personal' };
const edited = (source: PageRecord, change: (row: InfoRow) => InfoRow): InfoRow => change(libraryInfoRow(source)!);

describe('display-info edit of a library skill', () => {
  it('writes nothing when the row is saved as it opened', async () => {
    const { calls, steps } = fakeSteps();
    await saveDisplayInfo(record(), libraryInfoRow(record())!, context, steps);
    // Unchanged tags still count as overrides of a local edit, but not as a cloud change.
    expect(calls).toEqual([['metadata', { librarySkillId: 'lib1', tags: undefined }]]);
  });

  it('writes the changed name and tags to the library, then patches and marks the listing', async () => {
    const { calls, steps } = fakeSteps();
    const row = edited(record(), (r) => ({ ...r, values: { ...r.values, displayName: ' PDF Kit ', tags: ['office-productivity'] } }));
    await saveDisplayInfo(record(), row, context, steps);
    expect(calls).toEqual([
      ['metadata', { librarySkillId: 'lib1', displayName: 'PDF Kit', tags: ['office-productivity'] }],
      ['patch', { name: 'PDF Kit', tags: ['office-productivity'] }],
      ['synced', { librarySkillId: 'lib1', ownerUserId: 'u1' }],
    ]);
  });

  it('removes a cover it opened with: null in the library and in the cloud, with the style', async () => {
    const { calls, steps } = fakeSteps();
    const source = record({ coverBlobRef: 'blob:c1', displayStyle: 'cover', tags: [] });
    const row = edited(source, (r) => applyMediaChange(applyMediaChange(r, { coverBlobRef: null }), { coverStyle: 'icon' }));
    await saveDisplayInfo(source, row, context, steps);
    expect(calls).toEqual([
      ['metadata', { librarySkillId: 'lib1', tags: undefined }],
      ['cover', { librarySkillId: 'lib1', coverBlobRef: null }],
      ['style', { librarySkillId: 'lib1', displayStyle: 'icon' }],
      ['patch', { cover: null, displayStyle: 'icon' }],
      ['synced', { librarySkillId: 'lib1', ownerUserId: 'u1' }],
    ]);
  });

  it('keeps the library change when the cloud patch fails, leaving the listing unmarked', async () => {
    const { calls, steps } = fakeSteps({ patchFails: true });
    const row = edited(record(), (r) => ({ ...r, values: { ...r.values, displayDescription: 'Splits PDFs' } }));
    await expect(saveDisplayInfo(record(), row, context, steps)).resolves.toBeUndefined();
    expect(calls.map(([step]) => step)).toEqual(['metadata', 'patch']);
  });

  it('patches no cloud skill for a library copy without one', async () => {
    const { calls, steps } = fakeSteps();
    const source = record({ cloudSkillId: null });
    const row = edited(source, (r) => ({ ...r, values: { ...r.values, displayName: 'Local name' } }));
    await saveDisplayInfo(source, row, context, steps);
    expect(calls.map(([step]) => step)).toEqual(['metadata']);
  });
});

describe('icon saving', () => {
  it.each([
    ['synced', ['icon', 'patch', 'synced']],
    ['stale', ['icon', 'patch']],
  ] as const)('with a listing already %s', async (listingSyncState, expected) => {
    const { calls, steps } = fakeSteps();
    await saveIcon(record({ listingSyncState }), 'local:abc', context, steps);
    expect(calls.map(([step]) => step)).toEqual(expected);
    expect(calls[1]).toEqual(['patch', { icon: 'blob:abc' }]);
  });

  it('gives the catalogue the promoted icon once the cloud took it', async () => {
    const onCloudIconSaved = vi.fn();
    await saveIcon(record(), 'local:abc', { ...context, onCloudIconSaved }, fakeSteps().steps);
    expect(onCloudIconSaved).toHaveBeenCalledWith('sk1', 'blob:abc');
  });

  it('fails as an icon save when the cloud refuses it, leaving the catalogue alone', async () => {
    const onCloudIconSaved = vi.fn();
    const { calls, steps } = fakeSteps({ patchFails: true });
    const saving = saveIcon(record(), 'local:abc', { ...context, onCloudIconSaved }, steps);
    await expect(saving).rejects.toBeInstanceOf(IconSaveError);
    await expect(saving).rejects.toMatchObject({ reason: new Error('offline') });
    expect(onCloudIconSaved).not.toHaveBeenCalled();
    expect(calls.map(([step]) => step)).toEqual(['icon', 'patch']);
  });
});
