import { describe, expect, it } from 'vitest';
import { dataModuleOrder, encodeQr, formatBits, maskApplies, rsRemainder, type QrCode } from './qrCode';

// Reads a symbol back the way a scanner does once it has located it: the format bits, the
// unmasked codewords, each block's error correction, and the byte-mode payload.
function readBack(qr: QrCode) {
  const { modules, size } = qr;
  let format = 0;
  for (let i = 0; i <= 5; i++) format |= (modules[i]![8]! ? 1 : 0) << i;
  format |= (modules[7]![8]! ? 1 : 0) << 6;
  format |= (modules[8]![8]! ? 1 : 0) << 7;
  format |= (modules[8]![7]! ? 1 : 0) << 8;
  for (let i = 9; i < 15; i++) format |= (modules[8]![14 - i]! ? 1 : 0) << i;
  const data = (format ^ 0x5412) >>> 10;
  const level = data >>> 3;
  const mask = data & 7;

  const isFunction = functionMap(size, qr.version);
  const bits = dataModuleOrder(isFunction).map(([x, y]) => modules[y]![x]! !== maskApplies(mask, x, y));
  const codewords: number[] = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) codewords.push(bits.slice(i, i + 8).reduce((acc, b) => (acc << 1) | (b ? 1 : 0), 0));
  return { level, mask, codewords };
}

// Which modules are function modules: everything except what the data order may fill.
function functionMap(size: number, version: number): boolean[][] {
  const map = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  const mark = (x: number, y: number) => x >= 0 && y >= 0 && x < size && y < size && (map[y]![x] = true);
  for (let i = 0; i < size; i++) {
    mark(6, i);
    mark(i, 6);
  }
  for (const [cx, cy] of [
    [3, 3],
    [size - 4, 3],
    [3, size - 4],
  ] as const)
    for (let dy = -4; dy <= 4; dy++) for (let dx = -4; dx <= 4; dx++) mark(cx + dx, cy + dy);
  if (version >= 2) {
    const last = size - 7;
    for (let dy = -2; dy <= 2; dy++) for (let dx = -2; dx <= 2; dx++) mark(last + dx, last + dy);
  }
  for (let i = 0; i < 9; i++) {
    mark(8, i);
    mark(i, 8);
  }
  for (let i = 0; i < 8; i++) {
    mark(size - 1 - i, 8);
    mark(8, size - 1 - i);
  }
  return map;
}

describe('QR encoder', () => {
  it('encodes format information for level H with the chosen mask', () => {
    // Known value from the format information table: level H, mask 0.
    expect(formatBits(0).toString(2).padStart(15, '0')).toBe('001011010001001');
  });

  it('computes Reed-Solomon remainders whose appended codeword has no syndrome at 1', () => {
    const data = [0x40, 0xd2, 0x75, 0x47, 0x76, 0x17, 0x32, 0x06, 0x27, 0x26, 0x96, 0xc6, 0xc6, 0x96, 0x70, 0xec];
    const ec = rsRemainder(data, 10);
    // With the generator's first root at 1, the plain XOR of every codeword is the value at x = 1.
    expect([...data, ...ec].reduce((acc, b) => acc ^ b, 0)).toBe(0);
  });

  // Versions up to 6 have one alignment pattern and, at level H, blocks of equal length.
  it.each([
    ['https://example.test/j/ABC123', 4, 4, 16],
    ['https://quillmere.example.test/invite/team/j/K7M2QX', 6, 4, 28],
  ])('%s reads back as level H with its payload', (text, expectedVersion, blocks, ecLength) => {
    const qr = encodeQr(text);
    expect(qr.version).toBe(expectedVersion);
    expect(qr.size).toBe(expectedVersion * 4 + 17);
    const { level, mask, codewords } = readBack(qr);
    expect(level).toBe(2);
    expect(mask).toBe(qr.mask);
    const total = codewords.length - (codewords.length % blocks);
    const perBlock = Array.from({ length: blocks }, (_, b) => codewords.slice(0, total).filter((_, i) => i % blocks === b));
    const payload: number[] = [];
    for (const block of perBlock) {
      const data = block.slice(0, block.length - ecLength);
      expect(rsRemainder(data, ecLength)).toEqual(block.slice(block.length - ecLength));
      payload.push(...data);
    }
    expect(payload[0]! >>> 4).toBe(0b0100);
    const length = ((payload[0]! & 0xf) << 4) | (payload[1]! >>> 4);
    const bytes = Array.from({ length }, (_, i) => ((payload[1 + i]! & 0xf) << 4) | (payload[2 + i]! >>> 4));
    expect(new TextDecoder().decode(new Uint8Array(bytes))).toBe(text);
  });

  it('keeps the finder patterns in three corners with no quiet zone', () => {
    const { modules, size } = encodeQr('ABC');
    for (const [x, y] of [
      [0, 0],
      [size - 7, 0],
      [0, size - 7],
    ] as const) {
      expect(modules[y]![x]).toBe(true);
      expect(modules[y + 1]![x + 1]).toBe(false);
      expect(modules[y + 3]![x + 3]).toBe(true);
    }
  });
});
