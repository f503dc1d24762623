import { describe, expect, it } from 'vitest';
import { drawPlan, ImagePreparationError, prepareImage } from './prepareImage';

describe('image preparation', () => {
  it.each([
    // Covers are cropped to between 1:2 and 2:1, then scaled to a longest side of 1024, never up.
    ['skill-cover', 2000, 800, { x: 200, y: 0, width: 1600, height: 800 }, 1024, 512],
    ['skill-cover', 800, 2000, { x: 0, y: 200, width: 800, height: 1600 }, 512, 1024],
    ['skill-cover', 600, 200, { x: 100, y: 0, width: 400, height: 200 }, 400, 200],
    ['skill-cover', 1000, 1000, { x: 0, y: 0, width: 1000, height: 1000 }, 1000, 1000],
    ['skill-cover', 3, 1, { x: 0.5, y: 0, width: 2, height: 1 }, 2, 1],
    // Icons and avatars are the centred square of the shorter side.
    ['skill-icon-square', 300, 200, { x: 50, y: 0, width: 200, height: 200 }, 512, 512],
    ['avatar', 10, 40, { x: 0, y: 15, width: 10, height: 10 }, 512, 512],
  ] as const)('%s of %i × %i', (target, width, height, source, outWidth, outHeight) => {
    expect(drawPlan(target, width, height)).toEqual({ source, width: outWidth, height: outHeight });
  });

  it.each([
    ['a GIF', new File(['GIF89a'], 'a.gif', { type: 'image/gif' }), 'unsupported-type'],
    ['a 1.5 MiB picture', new File([new Uint8Array(1.5 * 1024 * 1024)], 'a.png', { type: 'image/png' }), 'source-too-large'],
  ])('refuses %s before decoding it', async (_case, file, kind) => {
    const failure = await prepareImage(file, 'skill-cover').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ImagePreparationError);
    expect((failure as ImagePreparationError).kind).toBe(kind);
  });
});
