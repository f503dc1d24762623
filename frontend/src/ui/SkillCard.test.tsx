import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { SkeletonList, SkillCard } from './SkillCard';

const card = (props: { coverReference?: string | null; coverUrl?: string | null; displayStyle?: string | null }) =>
  render(<SkillCard variant="library" name="pdf" description="d" tone={1} onOpen={() => undefined} {...props} />).container;

describe('skill card cover', () => {
  it.each([
    ['a cover reference with no display style', { coverReference: 'blob:aa', coverUrl: 'blob:u/1' }, true],
    ['a cover reference shown as cover', { coverReference: 'local:aa', displayStyle: 'cover' }, true],
    ['a cover reference shown as icon', { coverReference: 'blob:aa', coverUrl: 'blob:u/1', displayStyle: 'icon' }, false],
    ['a cover address without a reference', { coverUrl: 'blob:u/2' }, true],
    ['no cover at all', {}, false],
  ])('%s', (_case, props, cover) => {
    const root = card(props);
    expect(root.querySelector('.skill-card')?.classList.contains('skill-card--cover')).toBe(cover);
    expect(!!root.querySelector('.skill-card__cover')).toBe(cover);
    expect(!!root.querySelector('.skill-card__icon-slot')).toBe(!cover);
  });

  it('pulses until the cover image has loaded', () => {
    const root = card({ coverReference: 'blob:aa', coverUrl: 'blob:u/cover-load' });
    const cover = root.querySelector('.skill-card__cover');
    const image = root.querySelector('.skill-card__cover-image');
    expect(cover?.hasAttribute('data-pending')).toBe(true);
    expect(image?.hasAttribute('data-loaded')).toBe(false);
    fireEvent.load(image as Element);
    expect(cover?.hasAttribute('data-pending')).toBe(false);
    expect(image?.hasAttribute('data-loaded')).toBe(true);
    // Remembered: a remounted card shows the same image at once.
    const again = card({ coverReference: 'blob:aa', coverUrl: 'blob:u/cover-load' });
    expect(again.querySelector('.skill-card__cover')?.hasAttribute('data-pending')).toBe(false);
  });
});

it('skeleton list is one status with placeholder cards hidden from assistive technology', () => {
  const { getByRole } = render(<SkeletonList label="正在扫描设备技能" rows={3} />);
  const list = getByRole('status', { name: '正在扫描设备技能' });
  expect(list.querySelectorAll('.skill-card-skeleton[aria-hidden="true"]')).toHaveLength(3);
});
