import { afterEach, describe, expect, it, vi } from 'vitest';
import { encodeWebp } from '../../bridge';
import { installHost, removeHost, stubIpc } from '../../bridge/testHost';
import { baseSize, prepareRecognitionImages, readClipboardImageAsPng, RecognitionImageError, sniffDimensions } from './images';

vi.mock('../../bridge', async (original) => ({ ...(await original<typeof import('../../bridge')>()), encodeWebp: vi.fn() }));

const bytes = (...parts: Array<number[] | string>) =>
  new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, (n >>> 8) & 255];
const le24 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255];
const be16 = (n: number) => [(n >>> 8) & 255, n & 255];

const png = (w: number, h: number) => bytes([137, 80, 78, 71, 13, 10, 26, 10], [0, 0, 0, 13], 'IHDR', be32(w), be32(h), [8, 6, 0, 0, 0]);
const gif = (w: number, h: number) => bytes('GIF89a', le16(w), le16(h), [0, 0, 0, 0]);
const webpX = (w: number, h: number) => bytes('RIFF', [0, 0, 0, 0], 'WEBP', 'VP8X', [10, 0, 0, 0], [0, 0, 0, 0], le24(w - 1), le24(h - 1), [0, 0]);
// A JPEG with an APP0 segment, a fill byte and a DHT marker (196, not a frame) before the frame.
const jpeg = (w: number, h: number) =>
  bytes(
    [255, 216],
    [255, 224],
    be16(6),
    [0, 0, 0, 0],
    [0],
    [255, 196],
    be16(4),
    [0, 0],
    [255, 192],
    be16(11),
    [8],
    be16(h),
    be16(w),
    [3, 0, 0, 0, 0, 0, 0],
  );

describe('dimensions from the header', () => {
  it.each([
    ['PNG', png(4000, 3000), { width: 4000, height: 3000 }],
    ['GIF', gif(320, 200), { width: 320, height: 200 }],
    ['extended WebP', webpX(13000, 100), { width: 13000, height: 100 }],
    ['JPEG past other segments', jpeg(1920, 1080), { width: 1920, height: 1080 }],
    ['too short', bytes([137, 80, 78, 71]), null],
    ['truncated PNG', png(10, 10).slice(0, 20), null],
    ['BMP', bytes('BM', [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), null],
  ])('%s', (_, data, expected) => {
    expect(sniffDimensions(data)).toEqual(expected);
  });

  it('scales the longer side down to 2048', () => {
    expect(baseSize(4000, 3000)).toEqual({ width: 2048, height: 1536 });
    expect(baseSize(800, 600)).toEqual({ width: 800, height: 600 });
    expect(baseSize(20000, 1)).toEqual({ width: 2048, height: 1 });
  });
});

describe('screenshot preparation refusals', () => {
  const code = (promise: Promise<unknown>) =>
    promise.then(
      () => 'prepared',
      (error: unknown) => (error instanceof RecognitionImageError ? error.code : String(error)),
    );

  it.each([
    ['a BMP', [new File([bytes('BM', new Array(30).fill(0))], 'a.bmp', { type: 'image/bmp' })], 'unsupported-type'],
    ['a 21 MiB JPEG', [new File([new Uint8Array(21 * 1024 * 1024)], 'big.jpg', { type: 'image/jpeg' })], 'source-too-large'],
    // Refused from the header alone: nothing is decoded (this environment could not decode it).
    ['a 13000 × 100 PNG', [new File([png(13000, 100)], 'wide.png', { type: 'image/png' })], 'output-too-large'],
    ['seven images', Array.from({ length: 7 }, (_, i) => new File([png(10, 10)], `${i}.png`, { type: 'image/png' })), 'too-many'],
  ])('%s', async (_, files, expected) => {
    expect(await code(prepareRecognitionImages(files))).toBe(expected);
  });
});

describe('screenshot encoding', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    vi.mocked(encodeWebp).mockReset();
  });

  // A decoded 4000 × 3000 picture drawn into canvases whose pixels go to the host's encoder, which
  // answers a file of `sizeAt(width)` bytes for a canvas of that width.
  function encoderAnswering(sizeAt: (width: number) => number) {
    const close = vi.fn();
    vi.stubGlobal('createImageBitmap', async () => ({ width: 4000, height: 3000, close }));
    const drawImage = vi.fn();
    const getImageData = (_x: number, _y: number, width: number, height: number) => ({ data: new Uint8ClampedArray(4), width, height });
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage, getImageData } as unknown as RenderingContext);
    vi.mocked(encodeWebp).mockImplementation(async (pixels) => ({ bytes: new Uint8Array(sizeAt(pixels.width)), quality: 0.3 }));
    return { close };
  }
  const MiB = 1024 * 1024;
  const source = () => [new File([new Uint8Array(16)], 'shot.png', { type: 'image/png', lastModified: 1234 })];

  it('scales a 4000 × 3000 picture to 2048 × 1536 and asks for WebP at 0.9 down to 0.3 within 2 MiB', async () => {
    const { close } = encoderAnswering(() => 1000);
    const [file] = await prepareRecognitionImages(source());
    expect([file!.name, file!.type, file!.size, file!.lastModified]).toEqual(['screenshot-1.webp', 'image/webp', 1000, 1234]);
    expect(vi.mocked(encodeWebp).mock.calls.map(([pixels, qualities, max]) => [pixels.width, pixels.height, qualities, max])).toEqual([
      [2048, 1536, [0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3], 2 * MiB],
    ]);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['fits at the second size', (width: number) => (width > 1700 ? 3 * MiB : MiB), [2048, 1638], 'prepared'],
    ['fits at the third size', (width: number) => (width > 1400 ? 3 * MiB : 2 * MiB), [2048, 1638, 1331], 'prepared'],
    ['fits at none', () => 2 * MiB + 1, [2048, 1638, 1331], 'output-too-large'],
  ])('tries smaller canvases while the answer is over 2 MiB: %s', async (_case, sizeAt, widths, outcome) => {
    const { close } = encoderAnswering(sizeAt);
    const result = await prepareRecognitionImages(source()).then(
      () => 'prepared',
      (error: unknown) => (error as RecognitionImageError).code,
    );
    expect(result).toBe(outcome);
    expect(vi.mocked(encodeWebp).mock.calls.map(([pixels]) => pixels.width)).toEqual(widths);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('reports a failing encoder as a decode failure', async () => {
    encoderAnswering(() => 1);
    vi.mocked(encodeWebp).mockRejectedValue('plugin:image|encode_webp failed');
    await expect(prepareRecognitionImages(source())).rejects.toMatchObject({ code: 'decode-failed' });
  });
});

describe('the clipboard capture as a PNG', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    removeHost();
  });

  // The host holds the capture as resource 7, of the given size; every call is recorded.
  function clipboardHolding(width: number, height: number) {
    installHost();
    return stubIpc((call) => {
      const answers: Record<string, unknown> = {
        'plugin:clipboard-manager|read_image': 7,
        'plugin:image|size': { width, height },
        'plugin:image|rgba': Array.from({ length: width * height * 4 }, () => 255),
        'plugin:resources|close': null,
      };
      return new Response(JSON.stringify(answers[call.command] ?? null));
    });
  }
  const released = (ipc: ReturnType<typeof stubIpc>) => ipc.calls.filter((c) => c.command === 'plugin:resources|close').map((c) => c.args);

  it('releases the capture after converting it', async () => {
    const ipc = clipboardHolding(2, 1);
    const putImageData = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ putImageData } as unknown as RenderingContext);
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done) => done(new Blob(['png'], { type: 'image/png' })));
    vi.stubGlobal(
      'ImageData',
      class {
        constructor(
          readonly data: Uint8ClampedArray,
          readonly width: number,
          readonly height: number,
        ) {}
      },
    );
    const file = await readClipboardImageAsPng();
    expect(file.name).toMatch(/^screenshot-\d+\.png$/);
    expect(file.type).toBe('image/png');
    expect(putImageData).toHaveBeenCalledTimes(1);
    expect(released(ipc)).toEqual([{ rid: 7 }]);
  });

  it.each([
    ['an empty clipboard image', 0, 0, 'empty clipboard image'],
    ['no canvas to draw on', 2, 2, 'canvas context unavailable'],
  ])('releases the capture on failure too: %s', async (_, width, height, message) => {
    const ipc = clipboardHolding(width, height);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    await expect(readClipboardImageAsPng()).rejects.toThrow(message);
    expect(released(ipc)).toEqual([{ rid: 7 }]);
  });
});
