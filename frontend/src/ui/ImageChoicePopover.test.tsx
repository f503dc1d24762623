import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ImageChoicePopover } from './ImageChoicePopover';

const items = [
  { key: 'a', url: 'blob:a', label: 'Fox' },
  { key: 'b', url: 'blob:b' },
];
const pressed = () =>
  screen
    .getAllByRole('button')
    .filter((button) => button.getAttribute('aria-pressed') === 'true')
    .map((button) => button.getAttribute('aria-label'));
const fileInput = (container: HTMLElement) => container.querySelector('input[type="file"]') as HTMLInputElement;

describe('ImageChoicePopover', () => {
  it('marks the selected item only while no custom image is shown, and a choice forgets the custom image', () => {
    const onSelect = vi.fn();
    const { container, rerender } = render(
      <ImageChoicePopover title="Pick" items={items} selectedKey="a" onSelect={onSelect} uploadLabel="Upload" replaceLabel="Replace" />,
    );
    expect(pressed()).toEqual(['Fox']);
    expect(screen.getByRole('button', { name: 'Upload' }).querySelector('img')).toBeNull();
    expect(screen.getByRole('button', { name: 'b' })).toBeTruthy();
    expect(fileInput(container).accept).toBe('image/*');

    rerender(
      <ImageChoicePopover
        title="Pick"
        items={items}
        selectedKey="a"
        customPreviewUrl="blob:mine"
        onSelect={onSelect}
        uploadLabel="Upload"
        replaceLabel="Replace"
      />,
    );
    expect(pressed()).toEqual([]);
    expect(screen.getByRole('button', { name: 'Replace' }).querySelector('img')?.getAttribute('src')).toBe('blob:mine');

    fireEvent.click(screen.getByRole('button', { name: 'Fox' }));
    expect(onSelect).toHaveBeenCalledWith('a');
    expect(pressed()).toEqual(['Fox']);
    expect(screen.getByRole('button', { name: 'Upload' })).toBeTruthy();
  });

  it('hands a chosen file to the upload, clears the input and shows the preview it answers', async () => {
    const onUpload = vi.fn(async () => 'blob:uploaded');
    const { container, rerender } = render(
      <ImageChoicePopover
        title="Pick"
        items={items}
        selectedKey="b"
        onSelect={() => {}}
        onUpload={onUpload}
        uploadLabel="Upload"
        replaceLabel="Replace"
        columns={5}
      />,
    );
    expect((container.firstChild as HTMLElement).style.getPropertyValue('--tile-columns')).toBe('5');
    const input = fileInput(container);
    const click = vi.spyOn(input, 'click');
    fireEvent.click(screen.getByRole('button', { name: 'Upload' }));
    expect(click).toHaveBeenCalled();

    const file = new File(['x'], 'me.png', { type: 'image/png' });
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } });
    });
    expect(onUpload).toHaveBeenCalledWith(file);
    expect(input.value).toBe('');
    expect(screen.getByRole('button', { name: 'Replace' }).querySelector('img')?.getAttribute('src')).toBe('blob:uploaded');
    expect(pressed()).toEqual([]);

    rerender(
      <ImageChoicePopover title="Pick" items={items} onSelect={() => {}} onUpload={onUpload} uploading uploadLabel="Upload" replaceLabel="Replace" />,
    );
    expect((screen.getByRole('button', { name: 'Replace' }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<ImageChoicePopover title="Pick" items={items} onSelect={() => {}} showUpload={false} footer={<span>Done</span>} />);
    expect(fileInput(container)).toBeNull();
    expect(screen.getAllByRole('button')).toHaveLength(2);
    expect(screen.getByText('Done')).toBeTruthy();
  });
});
