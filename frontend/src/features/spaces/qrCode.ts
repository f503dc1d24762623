// The invitation poster's QR code: the modules of the join address at error correction level H,
// the highest, so that the badge drawn over the symbol's centre leaves it readable. The poster
// draws the modules edge to edge, without a quiet zone: its white card is the margin.

import { create } from 'qrcode';

export interface QrModules {
  /** Modules per side. */
  size: number;
  /** Row-major, `true` for a dark module. */
  dark: boolean[][];
}

export function qrModules(text: string): QrModules {
  const { modules } = create(text, { errorCorrectionLevel: 'H' });
  const dark = Array.from({ length: modules.size }, (_, y) => Array.from({ length: modules.size }, (_, x) => modules.get(y, x) === 1));
  return { size: modules.size, dark };
}
