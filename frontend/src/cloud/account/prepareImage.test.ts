import { afterEach, describe, expect, it, vi } from 'vitest';
import { encodeWebp } from '../../bridge';
import { drawPlan, ImagePreparationError, prepareImage } from './prepareImage';

vi.mock('../../bridge', async (original) => ({ ...(await original<typeof import('../../bridge')>()), encodeWebp: vi.fn() }));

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

  describe('encoding', () => {
    afterEach(() => {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
      vi.mocked(encodeWebp).mockReset();
    });

    // A decoded 2000 × 800 photograph; the host's encoder answers `answer`.
    function decodedPhotograph(answer: () => Promise<{ bytes: Uint8Array<ArrayBuffer>; quality: number }>) {
      const close = vi.fn();
      vi.stubGlobal('createImageBitmap', async () => ({ width: 2000, height: 800, close }));
      const drawImage = vi.fn();
      const getImageData = (_x: number, _y: number, width: number, height: number) => ({ data: new Uint8ClampedArray(4), width, height });
      vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage, getImageData } as unknown as RenderingContext);
      vi.mocked(encodeWebp).mockImplementation(answer);
      return { close, drawImage };
    }
    const photo = () => new File([new Uint8Array(16)], 'photo.jpg', { type: 'image/jpeg' });
    const kind = (promise: Promise<unknown>) =>
      promise.then(
        () => 'prepared',
        (error: unknown) => (error as ImagePreparationError).kind,
      );

    it('draws the cover at 1024 × 512 and has it encoded at 0.9 down to 0.1 within 500 KB', async () => {
      const bytes = new Uint8Array(400_000);
      const { close, drawImage } = decodedPhotograph(async () => ({ bytes, quality: 0.6 }));
      const { bytes: prepared, ...rest } = await prepareImage(photo(), 'skill-cover');
      expect(prepared).toBe(bytes);
      expect(rest).toEqual({ mimeType: 'image/webp', width: 1024, height: 512 });
      expect(drawImage).toHaveBeenCalledWith(expect.anything(), 200, 0, 1600, 800, 0, 0, 1024, 512);
      expect(vi.mocked(encodeWebp).mock.calls.map(([pixels, qualities, max]) => [pixels.width, pixels.height, qualities, max])).toEqual([
        [1024, 512, [0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1], 512_000],
      ]);
      expect(close).toHaveBeenCalledTimes(1);
    });

    it.each([
      ['still over 500 KB at 0.1', async () => ({ bytes: new Uint8Array(512_001), quality: 0.1 }), 'output-too-large'],
      ['exactly 500 KB', async () => ({ bytes: new Uint8Array(512_000), quality: 0.1 }), 'prepared'],
      ['a failing encoder', () => Promise.reject(new Error('invalid answer from plugin:image|encode_webp: not a WebP file')), 'encoding-failed'],
    ])('%s', async (_case, answer, expected) => {
      const { close } = decodedPhotograph(answer);
      expect(await kind(prepareImage(photo(), 'skill-cover'))).toBe(expected);
      expect(close).toHaveBeenCalledTimes(1);
    });
  });
});
