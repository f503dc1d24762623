import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { CatalogEntry } from '../../cloud';
import { stubService } from '../../cloud/client/testService';
import '../../i18n';
import { CloudDetailDialog } from './CloudDetailDialog';
import { DetailDialog } from './deferredDialogs';

// The dialog's script is fetched on first use; here it is fetched before the cases draw it.
beforeAll(async () => {
  await DetailDialog.preload();
});
afterEach(() => vi.unstubAllGlobals());

const DOC = 'a'.repeat(64);
const GUIDE = 'b'.repeat(64);
const file = (path: string, blobHash: string) => ({ path, blobHash, size: 10, mime: 'text/markdown', executable: false });

const entry = {
  skill: {
    id: 's1',
    workspaceId: 'ws',
    name: 'Cloud Notes',
    slug: 'cloud-notes',
    description: 'notes',
    tags: [],
    icon: null,
    cover: null,
    displayStyle: 'icon',
    iconTone: 3,
    updatedAt: '',
  },
  latestVersion: {
    id: 'v2',
    versionNo: 2,
    contentHash: 'c2',
    manifest: {
      rootPath: 'cloud-notes',
      contentHash: 'c2',
      totalSize: 20,
      declaredIcon: null,
      files: [file('SKILL.md', DOC), file('refs/guide.md', GUIDE)],
    },
  },
  installations: [],
} as unknown as CatalogEntry;

describe('cloud detail of a space skill', () => {
  it('reads SKILL.md and other files from the cloud blobs, with no local editor', async () => {
    const { sent } = stubService((request) => {
      const text = request.path.endsWith(DOC) ? '---\nname: cloud-notes\n---\n# From the cloud' : '# Guide body';
      return new Response(new TextEncoder().encode(text));
    });
    const { baseElement } = render(<CloudDetailDialog entry={entry} versions={<p>versions</p>} actions={null} onClose={() => undefined} />);
    await screen.findByRole('heading', { name: 'From the cloud' });
    expect(sent.map((r) => r.path)).toEqual([`/v1/blobs/${DOC}`]);
    expect(baseElement.querySelector('.skill-editor-launch')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /文件目录/ }));
    fireEvent.click(await screen.findByRole('button', { name: /refs/ }));
    fireEvent.click(await screen.findByRole('button', { name: /guide\.md/ }));
    await screen.findByRole('heading', { name: 'Guide body' });
    await waitFor(() => expect(sent.map((r) => r.path)).toContain(`/v1/blobs/${GUIDE}`));
  });

  it('puts the share button beside the name and its targets strip under it', () => {
    stubService(() => new Response(new TextEncoder().encode('# Doc')));
    render(
      <CloudDetailDialog
        entry={entry}
        versions={null}
        titleActions={<button type="button">share</button>}
        targets={<div data-testid="strip" />}
        actions={null}
        onClose={() => undefined}
      />,
    );
    const row = screen.getByRole('heading', { name: 'Cloud Notes' }).parentElement as HTMLElement;
    expect(row.contains(screen.getByRole('button', { name: 'share' }))).toBe(true);
    expect(row.nextElementSibling).toBe(screen.getByTestId('strip'));
  });
});
