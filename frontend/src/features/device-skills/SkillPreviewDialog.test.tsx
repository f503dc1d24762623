import { render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { SkillManifest } from '../../bridge';
import '../../i18n';
import { SkillPreviewDialog } from './SkillPreviewDialog';

const manifest = (paths: string[]): SkillManifest => ({
  rootPath: '/nowhere',
  contentHash: 'h',
  totalSize: 0,
  files: paths.map((path) => ({ path, size: 1, blobHash: path, mime: null }) as unknown as SkillManifest['files'][number]),
});

const encode = (text: string) => new TextEncoder().encode(text);

describe('SKILL.md preview', () => {
  it('reads the document through the given reader and shows its body, HTML as text', async () => {
    const reader = vi.fn(async () => encode('---\nname: pdf\n---\n# Usage\n\n<script>alert(1)</script>'));
    const { baseElement } = render(
      <SkillPreviewDialog
        detail={{ id: 's', name: 'pdf', manifest: manifest(['notes/README.md', 'docs/SKILL.md']) }}
        fileReader={reader}
        onClose={() => undefined}
      />,
    );
    await screen.findByRole('heading', { name: 'Usage' });
    expect(reader).toHaveBeenCalledWith('docs/SKILL.md');
    expect(baseElement.querySelector('.skill-markdown')?.textContent).not.toContain('name: pdf');
    expect(baseElement.querySelector('script')).toBeNull();
    expect(baseElement.textContent).toContain('<script>alert(1)</script>');
  });

  it('shows the read failure, and nothing at all for a skill without a document', async () => {
    const failing = vi.fn(async () => Promise.reject(new Error('blob gone')));
    const { baseElement, rerender } = render(
      <SkillPreviewDialog detail={{ id: 'a', name: 'a', manifest: manifest(['SKILL.md']) }} fileReader={failing} onClose={() => undefined} />,
    );
    await waitFor(() => expect(baseElement.querySelector('.skill-detail__error')?.textContent).toBe('读取文件失败: blob gone'));

    const unused = vi.fn(async () => encode(''));
    rerender(
      <SkillPreviewDialog
        detail={{ id: 'b', name: 'b', manifest: manifest(['NOTSKILL.md', 'a.txt']) }}
        fileReader={unused}
        onClose={() => undefined}
      />,
    );
    expect(unused).not.toHaveBeenCalled();
    expect(baseElement.querySelector('.skill-preview-dialog__body')?.textContent).toBe('');
  });
});
