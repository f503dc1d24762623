import { describe, expect, it } from 'vitest';
import { canonicalCodes, encodeLosslessWebp, huffmanLengths } from './webpLossless';

// A prefix code is usable only when its lengths fill the code space exactly (Kraft sum of 1).
const kraft = (lengths: number[]) => lengths.reduce((sum, length) => sum + (length > 0 ? 2 ** -length : 0), 0);

describe('lossless WebP writer', () => {
  it.each([
    ['even counts', new Array(256).fill(10), 15],
    ['a few symbols', [0, 5, 0, 1, 1, 0, 9], 15],
    // Fibonacci counts build the deepest tree there is; the limit must still hold.
    ['Fibonacci counts', Array.from({ length: 30 }, (_, i) => Math.round(((1 + Math.sqrt(5)) / 2) ** i)), 15],
    ['Fibonacci counts, code-length code', Array.from({ length: 19 }, (_, i) => Math.round(((1 + Math.sqrt(5)) / 2) ** i)), 7],
  ])('builds complete codes within the length limit: %s', (_case, counts, limit) => {
    const lengths = huffmanLengths(counts, limit);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(limit);
    expect(kraft(lengths)).toBe(1);
    counts.forEach((count, symbol) => expect(lengths[symbol]! > 0).toBe(count > 0));
  });

  it('gives canonical codes: shorter first, then by symbol', () => {
    expect(canonicalCodes([2, 1, 3, 3, 0])).toEqual([0b10, 0b0, 0b110, 0b111, 0]);
  });

  it('writes a RIFF WebP file with a lossless chunk of the picture size', () => {
    const width = 3;
    const height = 2;
    const rgba = new Uint8Array(width * height * 4).map((_, i) => (i * 37) % 256);
    const file = encodeLosslessWebp(rgba, width, height);
    const text = (from: number, to: number) => String.fromCharCode(...file.subarray(from, to));
    const view = new DataView(file.buffer);
    expect([text(0, 4), text(8, 12), text(12, 16)]).toEqual(['RIFF', 'WEBP', 'VP8L']);
    expect(view.getUint32(4, true)).toBe(file.length - 8);
    expect(file.length % 2).toBe(0);
    expect(file[20]).toBe(0x2f);
    // 14 bits of width - 1, then 14 bits of height - 1, least significant bit first.
    const header = view.getUint32(21, true);
    expect([(header & 0x3fff) + 1, ((header >>> 14) & 0x3fff) + 1]).toEqual([width, height]);
    expect(() => encodeLosslessWebp(rgba, 4, 2)).toThrow(RangeError);
  });
});
