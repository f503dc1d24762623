import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ManifestFile, SkillManifest } from '../../bridge';

const bridge = vi.hoisted(() => ({
  detectSkillEditors: vi.fn(async () => [] as { id: string; label: string }[]),
  openLocalPath: vi.fn(async () => undefined),
}));
vi.mock('../../bridge', async (original) => ({ ...(await original<object>()), ...bridge }));

await import('../../i18n');
const { DetailDialog } = await import('./DetailDialog');
const { TEXT_VIEW_LIMIT, readForView, viewText } = await import('./fileTree');

const MiB = 1024 * 1024;
const file = (path: string, size: number, mime: string | null = null): ManifestFile => ({ path, blobHash: path, size, mime, executable: false });

describe('what the file view shows as text', () => {
  it.each([
    ['plain text', new TextEncoder().encode('héllo\n'), 'héllo\n'],
    ['an empty file', new Uint8Array(0), ''],
    ['exactly the limit', new Uint8Array(TEXT_VIEW_LIMIT).fill(0x61), 'a'.repeat(TEXT_VIEW_LIMIT)],
    ['one byte past the limit', new Uint8Array(TEXT_VIEW_LIMIT + 1).fill(0x61), null],
    ['invalid UTF-8', new Uint8Array([0x61, 0xff, 0xfe]), null],
    ['a cut multi-byte character', new Uint8Array([0x61, 0xe4, 0xb8]), null],
    ['a NUL byte', new Uint8Array([0x61, 0, 0x62]), null],
  ])('%s', (_, bytes, text) => {
    expect(viewText(bytes)).toBe(text);
  });

  it('reads images of any size, other files only up to the limit', () => {
    expect(readForView(file('notes.txt', MiB))).toBe(true);
    expect(readForView(file('data.bin', MiB + 1))).toBe(false);
    expect(readForView(file('big.PNG', 50 * MiB))).toBe(true);
    expect(readForView(file('photo', 50 * MiB, 'image/jpeg'))).toBe(true);
  });
});

describe('the file view of the detail dialog', () => {
  const files = [file('SKILL.md', 4), file('huge.log', 50 * MiB), file('tool.bin', 3), file('notes.txt', 5)];
  const contents: Record<string, Uint8Array> = {
    'SKILL.md': new TextEncoder().encode('# Doc'),
    'tool.bin': new Uint8Array([0x7f, 0x45, 0xff]),
    'notes.txt': new TextEncoder().encode('hello'),
  };
  const reader = vi.fn(async (f: ManifestFile) => contents[f.path] ?? new Uint8Array(f.size));
  const detail = {
    id: 'k',
    name: 'Kit',
    tone: 1,
    tags: [],
    version: null,
    modifiedAt: null,
    description: null,
    cloudMissing: false,
    sourceBadge: null,
    folder: '/skills/kit',
    manifest: { rootPath: '/skills/kit', contentHash: 'h', totalSize: 0, files } as unknown as SkillManifest,
    fileChanges: null,
    icon: null,
    coverReference: null,
    displayStyle: null,
  };

  async function open(name: RegExp) {
    fireEvent.click(await screen.findByRole('button', { name }));
  }

  it('shows the size and the editor action instead of a large or binary file, and never reads the large one', async () => {
    const { baseElement } = render(<DetailDialog detail={detail} onClose={() => undefined} onLaunchFailed={() => undefined} fileReader={reader} />);
    fireEvent.click(screen.getByRole('button', { name: /文件目录/ }));

    await open(/huge\.log/);
    await screen.findByText('该文件过大或不是文本，无法在此显示（50 MB）。');
    expect(reader.mock.calls.map(([f]) => f.path)).not.toContain('huge.log');
    const preview = baseElement.querySelector('.skill-detail__preview') as HTMLElement;
    await waitFor(() => expect(preview.querySelector('.skill-editor-launch')).not.toBeNull());
    fireEvent.click(preview.querySelector('.skill-editor-launch__main') as HTMLElement);
    await waitFor(() => expect(bridge.openLocalPath).toHaveBeenCalledWith({ path: '/skills/kit' }));

    fireEvent.click(screen.getAllByRole('button', { name: '返回' }).at(-1) as HTMLElement);
    await open(/tool\.bin/);
    await screen.findByText('该文件过大或不是文本，无法在此显示（3 B）。');
    expect(baseElement.querySelector('.skill-detail__text')).toBeNull();

    fireEvent.click(screen.getAllByRole('button', { name: '返回' }).at(-1) as HTMLElement);
    await open(/notes\.txt/);
    expect((await screen.findByText('hello')).className).toBe('skill-detail__text');
  });
});

describe('local changes in the detail dialog', () => {
  const files = [file('SKILL.md', 4), file('docs/new.md', 5), file('mixed/a.md', 6), file('mixed/b.md', 7)];
  const changes = {
    byPath: { 'SKILL.md': 'modified', 'docs/new.md': 'added', 'mixed/a.md': 'modified', 'mixed/b.md': 'added' } as const,
    deleted: [file('old/gone.md', 8)],
  };
  const reader = vi.fn(async () => new TextEncoder().encode('# Doc'));
  const detail = {
    id: 'c',
    name: 'Changed',
    tone: 1,
    tags: [],
    version: null,
    modifiedAt: null,
    description: null,
    cloudMissing: false,
    sourceBadge: null,
    folder: '/skills/changed',
    manifest: { rootPath: '/skills/changed', contentHash: 'h', totalSize: 0, files } as unknown as SkillManifest,
    fileChanges: { byPath: { ...changes.byPath }, deleted: changes.deleted },
    icon: null,
    coverReference: null,
    displayStyle: null,
  };
  // Each row of the browser: its name and its mark (a badge's text, or the kind of its dot).
  const rows = (root: HTMLElement) =>
    [...root.querySelectorAll('.skill-detail__entry')].map((row) => [
      row.querySelector('.skill-detail__entry-name')?.textContent,
      row.querySelector('.skill-detail__change')?.textContent ?? row.querySelector('.skill-detail__dot')?.className.replace(/.*--/, 'dot ') ?? '',
      row.classList.contains('is-deleted'),
    ]);

  it('marks the files section, counts the changes, badges files and folders, and never reads a deleted file', async () => {
    const { baseElement } = render(<DetailDialog detail={detail} onClose={() => undefined} onLaunchFailed={() => undefined} fileReader={reader} />);
    const filesTab = screen.getByRole('button', { name: /文件目录/ });
    expect(filesTab.querySelector('.skill-detail__dot')).not.toBeNull();
    fireEvent.click(filesTab);
    expect(baseElement.querySelector('.skill-detail__file-count')?.textContent).toBe('共 4 个文件');
    expect(baseElement.querySelector('.skill-detail__change-summary')?.textContent).toBe('· 5 处变更');
    expect(rows(baseElement)).toEqual([
      ['docs', '新增', false],
      ['mixed', 'dot modified', false],
      ['old', '已删除', true],
      ['SKILL.md', '已修改', false],
    ]);

    fireEvent.click(await screen.findByRole('button', { name: /^old/ }));
    expect(rows(baseElement)).toEqual([['gone.md', '已删除', true]]);
    reader.mockClear();
    fireEvent.click(await screen.findByRole('button', { name: /gone\.md/ }));
    await screen.findByText('该文件已从本地删除，提交后将同步移除云端版本。');
    expect(reader).not.toHaveBeenCalled();
  });
});
