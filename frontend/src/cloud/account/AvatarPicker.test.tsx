import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { AvatarPicker } from './AvatarPicker';
import { ImagePreparationError, type ImageFailureKind } from './prepareImage';

vi.mock('./systemAssets', () => ({
  useSystemAssets: () => ({ assets: [{ key: 'preset-fox', blobRef: 'blob:fox', url: 'blob:fox-image' }] }),
}));

beforeEach(() => useSettingsStore.setState({ locale: 'zh-CN' }));

async function uploadFailing(failure: unknown) {
  const onError = vi.fn();
  const { container, unmount } = render(
    <AvatarPicker
      currentUrl="blob:current"
      selectedReference="blob:mine"
      customUrl="blob:mine-image"
      onSelect={async () => {}}
      onUploadAvatar={async () => {
        throw failure;
      }}
      onError={onError}
    />,
  );
  fireEvent.click(screen.getByRole('button', { name: '选择头像' }));
  // No preset matches the user's own avatar, so it is shown in the upload tile.
  expect(screen.getByRole('button', { name: '替换' }).querySelector('img')?.getAttribute('src')).toBe('blob:mine-image');
  expect(screen.getByRole('button', { name: 'preset-fox' }).getAttribute('aria-pressed')).toBe('false');
  await act(async () => {
    fireEvent.change(container.querySelector('input[type="file"]')!, { target: { files: [new File(['x'], 'a.png', { type: 'image/png' })] } });
  });
  unmount();
  return onError.mock.calls[0]?.[0] as unknown;
}

describe('AvatarPicker', () => {
  it('reports an image preparation failure by its message and any other failure as it is', async () => {
    const cases: [ImageFailureKind, string][] = [
      ['unsupported-type', '仅支持 PNG / JPG / WebP 格式图片'],
      ['source-too-large', '原始图片不能超过 1MB'],
      ['dimensions-too-large', '图片尺寸不能超过 2048 × 2048'],
      ['output-too-large', '图片压缩后仍超过 500KB，请选择内容更简单的图片'],
      ['encoding-failed', '图片处理失败，请选择其他图片。'],
    ];
    for (const [kind, text] of cases) expect(((await uploadFailing(new ImagePreparationError(kind))) as Error).message).toBe(text);
    const other = new Error('network down');
    expect(await uploadFailing(other)).toBe(other);
  });
});
