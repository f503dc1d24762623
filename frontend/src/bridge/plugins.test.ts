import { afterEach, describe, expect, it, vi } from 'vitest';
import { encodeWebp } from './plugins';
import { installHost, removeHost, stubIpc } from './testHost';

const riff = (size: number) =>
  [...'RIFF', 0, 0, 0, 0, ...'WEBP', ...'VP8 '].map((c) => (typeof c === 'string' ? c.charCodeAt(0) : c)).concat(new Array(size - 16).fill(0));

describe('WebP encoding by the host', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    removeHost();
  });

  it('sends the pixels with the ladder and gives back the encoded bytes', async () => {
    installHost();
    const ipc = stubIpc(() => new Response(JSON.stringify({ bytes: riff(20), quality: 0.8 })));
    const pixels = { data: new Uint8ClampedArray([1, 2, 3, 4, 5, 6, 7, 8]), width: 2, height: 1 };
    const encoded = await encodeWebp(pixels, [0.9, 0.8], 1000);
    expect(encoded.quality).toBe(0.8);
    expect([...encoded.bytes]).toEqual(riff(20));
    expect(ipc.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:image|encode_webp', { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1, qualities: [0.9, 0.8], maxBytes: 1000 }],
    ]);
  });

  it.each([
    ['a PNG', { bytes: [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82], quality: 0.9 }],
    ['no bytes', { quality: 0.9 }],
    ['nothing', null],
  ])('refuses an answer that is not a WebP file: %s', async (_case, answer) => {
    installHost();
    stubIpc(() => new Response(JSON.stringify(answer)));
    await expect(encodeWebp({ data: new Uint8ClampedArray(4), width: 1, height: 1 }, [0.9], 10)).rejects.toMatch(
      /^invalid answer from plugin:image\|encode_webp/,
    );
  });
});
