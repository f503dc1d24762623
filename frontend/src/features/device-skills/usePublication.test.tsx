import { act, render } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeHost } from '../../bridge/testHost';
import type { SkillManifest } from '../../bridge';
import { resetCloudClientForTests } from '../../cloud/client/request';
import { resetRuntimeConfigForTests } from '../../cloud/client/runtimeConfig';
import { fakeCloud, manifestFor } from '../../cloud/upload/fakeCloud.testing';
import '../../i18n';
import { usePublication, type PreviewEntry, type PublicationOptions, type PublicationOutcome } from './usePublication';

type Publication = ReturnType<typeof usePublication>;
let publication: Publication;

function Harness({ options }: { options: PublicationOptions }) {
  const current = usePublication(options);
  useEffect(() => {
    publication = current;
  });
  return null;
}

const folders = {
  '/lib/a': { 'SKILL.md': '---\nname: alpha\n---\nA' },
  '/lib/b': { 'SKILL.md': '---\nname: beta\n---\nB' },
};

const entry = (name: string, path: string, manifest: SkillManifest): PreviewEntry => ({
  skill: { id: `scan:${name}`, name, description: null },
  librarySource: {
    librarySkillId: `lib-${name}`,
    libraryPath: path,
    cloudSkillId: null,
    workspaceId: 'ws1',
    workspaceType: 'personal',
    iconReference: null,
    iconSource: null,
    coverBlobRef: null,
    displayStyle: 'icon',
    iconTone: 2,
    tags: [],
    rehomeFromLibrarySkillId: null,
  },
  prepared: [{ path, manifest }],
  claimTarget: { action: 'create_new' },
});

beforeEach(() => {
  resetCloudClientForTests();
  resetRuntimeConfigForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeHost();
});

describe('publishing a claim of two skills', () => {
  it('reports the one that succeeded and the one that failed, and answers the failed one', async () => {
    const cloud = fakeCloud(folders);
    const [a, b] = await Promise.all([manifestFor('/lib/a', folders['/lib/a']), manifestFor('/lib/b', folders['/lib/b'])]);
    // The second skill's blobs are refused.
    cloud.override((call) =>
      call.method === 'PUT' && call.path.includes(b.files[0]!.blobHash) ? cloud.failure(500, 'INTERNAL_ERROR', 'disk full') : null,
    );
    const outcomes: PublicationOutcome[] = [];
    const running: Array<[string, boolean]> = [];
    const options: PublicationOptions = {
      ownerUserId: 'u1',
      personalWorkspaceId: 'ws1',
      deviceName: 'PC',
      rescan: vi.fn(async () => undefined),
      refresh: vi.fn(async () => undefined),
      setRowOperation: (id, on) => running.push([id, on]),
      onOutcome: (outcome) => outcomes.push(outcome),
      onReview: vi.fn(),
    };
    render(<Harness options={options} />);
    let failed: string[] = [];
    await act(async () => {
      failed = await publication.openClaimPreview(
        { mode: 'claim', libraryUpload: false, entries: [entry('alpha', '/lib/a', a), entry('beta', '/lib/b', b)] },
        '1.0.0',
        null,
      );
    });

    expect(failed).toEqual(['lib-beta']);
    expect(cloud.state.skills.map((skill) => skill.name)).toEqual(['alpha']);
    expect(outcomes).toEqual([
      expect.objectContaining({ kind: 'success', mode: 'claim', skillName: 'alpha', succeededCount: 1, workspaceId: 'ws1' }),
      expect.objectContaining({ kind: 'failure', phase: 'publish', mode: 'claim', failedCount: 1 }),
    ]);
    // A claim rescans once something landed; every row is marked while it uploads and cleared after.
    expect(options.rescan).toHaveBeenCalledTimes(1);
    expect(running).toEqual([
      ['scan:alpha', true],
      ['scan:alpha', false],
      ['scan:beta', true],
      ['scan:beta', false],
    ]);
    expect(publication.uploading).toBe(false);
  });

  it('publishes nothing without a personal workspace and answers every entry as failed', async () => {
    fakeCloud(folders);
    const a = await manifestFor('/lib/a', folders['/lib/a']);
    const outcomes: PublicationOutcome[] = [];
    render(
      <Harness
        options={{
          ownerUserId: 'u1',
          personalWorkspaceId: null,
          deviceName: 'PC',
          rescan: async () => undefined,
          refresh: async () => undefined,
          setRowOperation: () => undefined,
          onOutcome: (outcome) => outcomes.push(outcome),
          onReview: () => undefined,
        }}
      />,
    );
    let failed: string[] = [];
    await act(async () => {
      failed = await publication.openClaimPreview({ mode: 'claim', libraryUpload: false, entries: [entry('alpha', '/lib/a', a)] }, '1.0.0', null);
    });
    expect(failed).toEqual(['lib-alpha']);
    expect(outcomes).toEqual([expect.objectContaining({ kind: 'failure', phase: 'publish', failedCount: 1 })]);
  });

  it('moves the deployments of the skill a fork was copied from onto the published copy', async () => {
    const cloud = fakeCloud(folders);
    const a = await manifestFor('/lib/a', folders['/lib/a']);
    render(
      <Harness
        options={{
          ownerUserId: 'u1',
          personalWorkspaceId: 'ws1',
          deviceName: 'PC',
          rescan: async () => undefined,
          refresh: async () => undefined,
          setRowOperation: () => undefined,
          onOutcome: () => undefined,
          onReview: () => undefined,
        }}
      />,
    );
    const forked = entry('alpha', '/lib/a', a);
    forked.librarySource = { ...forked.librarySource!, rehomeFromLibrarySkillId: 'lib-flat' };
    await act(async () => {
      await publication.openClaimPreview({ mode: 'claim', libraryUpload: true, entries: [forked] }, '1.0.0', null);
    });
    expect(cloud.commands.filter((c) => c.command === 'rehome_library_skill_deployments').map((c) => c.args)).toEqual([
      { sourceLibrarySkillId: 'lib-flat', targetLibrarySkillId: 'lib-alpha', ownerUserId: 'u1' },
    ]);
  });
});
