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

  it('sends the arguments as JSON text, a NUL byte, then the pixels as bytes, and gives back the encoded bytes', async () => {
    installHost();
    const ipc = stubIpc(() => new Response(JSON.stringify({ bytes: riff(20), quality: 0.8 })));
    // A view into a larger buffer, as a canvas may hand it: only the view's bytes are sent.
    const buffer = new Uint8ClampedArray([99, 1, 0, 3, 255, 5, 6, 7, 8, 99]);
    const pixels = { data: buffer.subarray(1, 9), width: 2, height: 1 };
    const encoded = await encodeWebp(pixels, [0.9, 0.8], 1000);
    expect(encoded.quality).toBe(0.8);
    expect([...encoded.bytes]).toEqual(riff(20));
    expect(ipc.calls.map((c) => [c.command, c.contentType, c.args])).toEqual([['plugin:image|encode_webp', 'application/octet-stream', undefined]]);
    const body = ipc.calls[0]?.rawBody as Uint8Array;
    const header = '{"width":2,"height":1,"qualities":[0.9,0.8],"maxBytes":1000}';
    expect(new TextDecoder().decode(body.subarray(0, header.length))).toBe(header);
    expect([...body.subarray(header.length)]).toEqual([0, 1, 0, 3, 255, 5, 6, 7, 8]);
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
