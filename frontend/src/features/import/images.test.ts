import { afterEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost, stubIpc } from '../../bridge/testHost';
import { baseSize, prepareRecognitionImages, readClipboardImageAsPng, RecognitionImageError, sniffDimensions } from './images';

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
