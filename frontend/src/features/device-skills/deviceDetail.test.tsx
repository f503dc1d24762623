import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { SkillManifest } from '../../bridge';
import type { CloudVersion } from '../../cloud';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { detailFileChanges, loadDetailParts } from './deviceDetail';
import { sourceLabel } from './fileTree';
import { currentVersionId, newestFirst, VersionList, versionTime } from '../../cloud/install';

const file = (path: string, blobHash: string) => ({ path, blobHash, size: 1, mime: null, executable: false });
const local: SkillManifest = {
  rootPath: '/skills/pdf',
  contentHash: 'h',
  totalSize: 3,
  files: [file('SKILL.md', 'b2'), file('scripts/new.py', 'n1'), file('README.md', 'r1')],
} as unknown as SkillManifest;
const version = (id: string, versionNo: number, createdAt: string, extra: Partial<CloudVersion> = {}) =>
  ({
    id,
    versionNo,
    createdAt,
    releaseNotes: null,
    createdByDisplayName: null,
    manifest: { rootPath: '', contentHash: '', totalSize: 0, files: [] },
    ...extra,
  }) as unknown as CloudVersion;

describe('the detail of a device skill', () => {
  it('opens with no versions when the versions request fails', async () => {
    const listVersions = vi.fn(async () => Promise.reject(new Error('503')));
    const parts = await loadDetailParts('/skills/pdf', { workspaceId: 'w1', skillId: 's1' }, { inspect: async () => local, listVersions });
    expect(parts).toEqual({ manifest: local, versions: [] });
    expect(listVersions).toHaveBeenCalledWith('w1', 's1');
    const inspectOnly = vi.fn(async () => []);
    await loadDetailParts('/skills/pdf', { workspaceId: null, skillId: 's1' }, { inspect: async () => local, listVersions: inspectOnly });
    expect(inspectOnly).not.toHaveBeenCalled();
  });

  it('marks files changed since the base version, and none without that version', () => {
    const base = version('v1', 1, '2024-01-01', {
      manifest: { rootPath: '', contentHash: '', totalSize: 0, files: [file('SKILL.md', 'b1'), file('README.md', 'r1'), file('old.txt', 'o1')] },
    } as unknown as Partial<CloudVersion>);
    const changes = detailFileChanges(local, [base], 'v1');
    expect(changes?.byPath).toEqual({ 'SKILL.md': 'modified', 'scripts/new.py': 'added' });
    expect(changes?.deleted.map((f) => f.path)).toEqual(['old.txt']);
    expect(detailFileChanges(local, [base], 'v9')).toBeNull();
    expect(detailFileChanges(local, [version('v1', 1, '')], 'v1')).toBeNull();
  });

  it.each([
    ['https://github.com/acme/pdf', 'GitHub'],
    ['https://www.github.com/acme/pdf', 'GitHub'],
    ['https://www.veltrama.com/s/pdf', 'Veltrama'],
    ['https://Gitee.COM/acme/pdf', 'gitee.com'],
    ['not a url', 'not a url'],
  ])('names the source %s as %s', (url, label) => {
    expect(sourceLabel(url)).toBe(label);
  });
});

describe('the versions section', () => {
  const versions = newestFirst([
    version('v1', 1, '2024-01-02T08:05:00', { releaseNotes: '  first  ' }),
    version('v3', 3, '2024-03-04T09:06:00', { createdByDisplayName: 'Ann' }),
    version('v2', 2, '2024-02-03T10:07:00'),
  ]);

  it('is newest first, the base version current, else the newest', () => {
    expect(versions.map((v) => v.id)).toEqual(['v3', 'v2', 'v1']);
    expect(currentVersionId(versions, '1')).toBe('v1');
    expect(currentVersionId(versions, 'v2')).toBe('v2');
    expect(currentVersionId(versions, 'gone')).toBe('v3');
    expect(versionTime('2024-03-04T09:06:00')).toBe('2024.03.04 09:06');
    expect(versionTime('soon')).toBe('');
  });

  it('opens the current version, toggles the others, and switches without toggling', () => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    const onSwitch = vi.fn();
    const { container } = render(<VersionList versions={versions} currentId="v2" showAuthor onSwitch={onSwitch} />);
    const rows = [...container.querySelectorAll('.skill-detail__version')] as HTMLElement[];
    expect(rows[1]!.textContent).toContain('当前');
    expect(rows[1]!.textContent).toContain('未填写变更内容');
    expect(rows[0]!.textContent).toContain('提交人 Ann');
    expect(rows[2]!.querySelector('.skill-detail__version-notes')).toBeNull();
    fireEvent.keyDown(rows[2]!.querySelector('[role="button"]')!, { key: 'Enter' });
    expect(rows[2]!.querySelector('.skill-detail__version-notes')?.textContent).toBe('first');
    fireEvent.click(rows[2]!.querySelector('[role="button"]')!);
    expect(rows[2]!.querySelector('.skill-detail__version-notes')).toBeNull();
    fireEvent.click(screen.getAllByRole('button', { name: '切换到该版本' })[0]!);
    expect(onSwitch).toHaveBeenCalledWith(versions[0]);
    expect(rows[0]!.querySelector('.skill-detail__version-notes')).toBeNull();
  });
});
