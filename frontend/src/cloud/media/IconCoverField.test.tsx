import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { ToastProvider } from '../../ui';
import { ImagePreparationError } from '../account/prepareImage';
import { IconCoverField, type IconCoverFieldProps, type StagingSteps } from './IconCoverField';

beforeEach(() => {
  useSettingsStore.setState({ locale: 'zh-CN' });
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:preview', revokeObjectURL: () => undefined }));
});
afterEach(() => vi.unstubAllGlobals());

const prepared = { bytes: new Uint8Array([1, 2, 3]), mimeType: 'image/webp' as const, width: 512, height: 512 };

function renderField(steps: StagingSteps, props: Partial<IconCoverFieldProps> = {}) {
  const handlers = { onModuleBlur: vi.fn(), onStyleChange: vi.fn(), onCoverChange: vi.fn(), onIconChange: vi.fn() };
  render(
    <ToastProvider>
      <IconCoverField
        displayName="pdf-tools"
        style="icon"
        coverReference={null}
        iconReference={null}
        iconTone={2}
        iconContext={null}
        cloudSource={null}
        coverError={null}
        {...handlers}
        {...props}
        steps={steps}
      />
      <button type="button">outside</button>
    </ToastProvider>,
  );
  return handlers;
}

const pick = (input: Element, name = 'a.png') => fireEvent.change(input, { target: { files: [new File(['x'], name, { type: 'image/png' })] } });
const inputs = () => document.querySelectorAll('.skill-cover-field input[type="file"]');

describe('icon-and-cover field', () => {
  it('prepares a picked icon as a square, stages it and reports the staged reference', async () => {
    const steps = { prepare: vi.fn(async () => prepared), stageIcon: vi.fn(async () => 'local:abc'), stageCover: vi.fn() };
    const handlers = renderField(steps);
    await act(async () => pick(inputs()[0]!));
    expect(steps.prepare).toHaveBeenCalledWith(expect.any(File), 'skill-icon-square');
    expect(steps.stageIcon).toHaveBeenCalledWith(prepared.bytes);
    expect(handlers.onIconChange).toHaveBeenCalledWith('local:abc');
  });

  it('prepares a picked cover for the cover target', async () => {
    const steps = { prepare: vi.fn(async () => prepared), stageIcon: vi.fn(), stageCover: vi.fn(async () => 'local:cover') };
    const handlers = renderField(steps, { style: 'cover' });
    expect(screen.getByText('点击上传自定义封面')).toBeTruthy();
    await act(async () => pick(inputs()[1]!));
    expect(steps.prepare).toHaveBeenCalledWith(expect.any(File), 'skill-cover');
    expect(handlers.onCoverChange).toHaveBeenCalledWith('local:cover');
  });

  it.each([
    [new ImagePreparationError('dimensions-too-large'), '图片尺寸不能超过 2048 × 2048'],
    [new ImagePreparationError('unsupported-type'), '仅支持 PNG / JPG / WebP 格式图片'],
    [new Error('canvas lost'), '图片处理失败，请选择其他图片。'],
  ])('shows the text of a failed preparation and leaves the row alone (%s)', async (failure, text) => {
    const steps = { prepare: vi.fn(async () => Promise.reject(failure)), stageIcon: vi.fn(), stageCover: vi.fn() };
    const handlers = renderField(steps);
    await act(async () => pick(inputs()[0]!));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(steps.stageIcon).not.toHaveBeenCalled();
    expect(handlers.onIconChange).not.toHaveBeenCalled();
  });

  it('ignores a second picture while the first is processed', async () => {
    let finish: (value: typeof prepared) => void = () => undefined;
    const steps = {
      prepare: vi.fn(() => new Promise<typeof prepared>((resolve) => (finish = resolve))),
      stageIcon: vi.fn(async () => 'local:1'),
      stageCover: vi.fn(),
    };
    const handlers = renderField(steps);
    await act(async () => {
      pick(inputs()[0]!);
      pick(inputs()[0]!, 'b.png');
    });
    expect(steps.prepare).toHaveBeenCalledTimes(1);
    await act(async () => finish(prepared));
    expect(handlers.onIconChange).toHaveBeenCalledTimes(1);
  });

  it('counts a blur only when the focus leaves the whole field', () => {
    const handlers = renderField({ prepare: vi.fn(), stageIcon: vi.fn(), stageCover: vi.fn() });
    const icon = screen.getByRole('button', { name: '上传图标' });
    const segment = screen.getByText('大图');
    fireEvent.blur(icon, { relatedTarget: segment });
    expect(handlers.onModuleBlur).not.toHaveBeenCalled();
    fireEvent.blur(icon, { relatedTarget: screen.getByText('outside') });
    expect(handlers.onModuleBlur).toHaveBeenCalledTimes(1);
  });
});
