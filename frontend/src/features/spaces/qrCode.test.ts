import jsQR from 'jsqr';
import { describe, expect, it } from 'vitest';
import { qrModules, type QrModules } from './qrCode';

// Paints the modules as a scanner would see them on the poster: dark on the white card around them.
function scan(qr: QrModules, badge = false) {
  const scale = 4;
  const border = 4;
  const side = (qr.size + 2 * border) * scale;
  const rgba = new Uint8ClampedArray(side * side * 4).fill(255);
  const centre = qr.size / 2;
  for (let y = 0; y < qr.size; y++)
    for (let x = 0; x < qr.size; x++) {
      // The poster's workspace badge covers about a fifth of the symbol's side in its centre.
      const covered = badge && Math.abs(x + 0.5 - centre) < qr.size / 10 && Math.abs(y + 0.5 - centre) < qr.size / 10;
      if (!qr.dark[y]![x] || covered) continue;
      for (let dy = 0; dy < scale; dy++)
        for (let dx = 0; dx < scale; dx++) {
          const at = (((y + border) * scale + dy) * side + (x + border) * scale + dx) * 4;
          rgba.fill(0, at, at + 3);
        }
    }
  return jsQR(rgba, side, side);
}

// The 15 format bits beside the top-left finder pattern: level (2 bits) and mask, masked with 0x5412.
function formatLevel({ dark }: QrModules): number {
  let format = 0;
  for (let i = 0; i <= 5; i++) format |= (dark[i]![8]! ? 1 : 0) << i;
  format |= (dark[7]![8]! ? 1 : 0) << 6;
  format |= (dark[8]![8]! ? 1 : 0) << 7;
  format |= (dark[8]![7]! ? 1 : 0) << 8;
  for (let i = 9; i < 15; i++) format |= (dark[8]![14 - i]! ? 1 : 0) << i;
  return ((format ^ 0x5412) >>> 13) & 3;
}

describe('invitation QR code', () => {
  it.each(['https://example.test/j/ABC123', 'https://quillmere.example.test/invite/team/j/K7M2QX', 'https://example.test/j/团队-ÄÖ'])(
    '%s reads back as its address at level H, even under the badge',
    (text) => {
      const qr = qrModules(text);
      expect(qr.dark).toHaveLength(qr.size);
      expect(formatLevel(qr)).toBe(0b10);
      expect(scan(qr)?.data).toBe(text);
      expect(scan(qr, true)?.data).toBe(text);
    },
  );

  it('starts with the finder patterns at the edges: no quiet zone', () => {
    const { dark, size } = qrModules('ABC');
    for (const [x, y] of [
      [0, 0],
      [size - 7, 0],
      [0, size - 7],
    ] as const) {
      expect(dark[y]![x]).toBe(true);
      expect(dark[y + 1]![x + 1]).toBe(false);
      expect(dark[y + 3]![x + 3]).toBe(true);
    }
  });
});
