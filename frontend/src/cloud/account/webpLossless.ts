// A small lossless WebP (VP8L) encoder for pictures drawn in a canvas. Some web views can decode
// WebP but cannot encode it through the canvas; this writer lets them still produce the WebP the
// service stores. It uses the subtract-green and predictor transforms (one of four modes per
// 32 × 32 block) and one set of prefix codes over literal residuals, without backward references;
// a photo comes out larger than a lossy encoder would make it.

const CODE_LENGTH_ORDER = [17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15];
const MAX_CODE_LENGTH = 15;
const MAX_CODE_LENGTH_CODE_LENGTH = 7;
const GREEN_ALPHABET = 256 + 24;
const DISTANCE_ALPHABET = 40;

class BitWriter {
  private readonly bytes: number[] = [];
  private current = 0;
  private used = 0;

  // Writes the low `count` bits of `value`, least significant first.
  write(value: number, count: number): void {
    for (let i = 0; i < count; i += 1) this.bit((value >>> i) & 1);
  }

  bit(bit: number): void {
    this.current |= bit << this.used;
    this.used += 1;
    if (this.used === 8) {
      this.bytes.push(this.current);
      this.current = 0;
      this.used = 0;
    }
  }

  finish(): number[] {
    if (this.used > 0) this.bytes.push(this.current);
    this.current = 0;
    this.used = 0;
    return this.bytes;
  }
}

interface TreeNode {
  weight: number;
  symbol: number;
  left?: TreeNode;
  right?: TreeNode;
}

// Code lengths of a Huffman code for these counts, at most `limit` bits long. When the tree comes
// out too deep, small counts are raised and the tree built again.
export function huffmanLengths(counts: readonly number[], limit: number): number[] {
  const lengths = new Array<number>(counts.length).fill(0);
  const used = counts.flatMap((count, symbol) => (count > 0 ? [symbol] : []));
  if (used.length === 0) return lengths;
  if (used.length === 1) {
    lengths[used[0]!] = 1;
    return lengths;
  }
  for (let floor = 1; ; floor *= 2) {
    let nodes: TreeNode[] = used.map((symbol) => ({ weight: Math.max(counts[symbol]!, floor), symbol }));
    while (nodes.length > 1) {
      nodes.sort((a, b) => a.weight - b.weight || a.symbol - b.symbol);
      const [left, right] = nodes as [TreeNode, TreeNode];
      nodes = [{ weight: left.weight + right.weight, symbol: Math.min(left.symbol, right.symbol), left, right }, ...nodes.slice(2)];
    }
    let deepest = 0;
    const walk = (node: TreeNode, depth: number) => {
      if (!node.left || !node.right) {
        lengths[node.symbol] = depth;
        deepest = Math.max(deepest, depth);
        return;
      }
      walk(node.left, depth + 1);
      walk(node.right, depth + 1);
    };
    walk(nodes[0]!, 0);
    if (deepest <= limit) return lengths;
    lengths.fill(0);
  }
}

// Canonical codes: shorter codes first, and within one length in the order of the symbols.
export function canonicalCodes(lengths: readonly number[]): number[] {
  const maxLength = Math.max(0, ...lengths);
  const perLength = new Array<number>(maxLength + 1).fill(0);
  for (const length of lengths) if (length > 0) perLength[length]! += 1;
  const next = new Array<number>(maxLength + 2).fill(0);
  let code = 0;
  for (let length = 1; length <= maxLength; length += 1) {
    code = (code + perLength[length - 1]!) << 1;
    next[length] = code;
  }
  return lengths.map((length) => (length > 0 ? next[length]!++ : 0));
}

interface PrefixCode {
  lengths: number[];
  codes: number[];
}

function writeSymbol(writer: BitWriter, code: PrefixCode, symbol: number): void {
  const length = code.lengths[symbol]!;
  const value = code.codes[symbol]!;
  // The reader takes the code's first (highest) bit first.
  for (let i = length - 1; i >= 0; i -= 1) writer.bit((value >>> i) & 1);
}

// Writes the prefix code for these counts and answers how its symbols are written afterwards.
function writePrefixCode(writer: BitWriter, counts: readonly number[]): PrefixCode {
  const used = counts.flatMap((count, symbol) => (count > 0 ? [symbol] : []));
  if (used.length === 0) used.push(0);
  if (used.length <= 2 && used.every((symbol) => symbol < 256)) {
    writer.write(1, 1);
    writer.write(used.length - 1, 1);
    const first = used[0]!;
    if (first < 2) {
      writer.write(0, 1);
      writer.write(first, 1);
    } else {
      writer.write(1, 1);
      writer.write(first, 8);
    }
    if (used.length === 2) writer.write(used[1]!, 8);
    // One symbol takes no bits at all; two take one bit each.
    const lengths = new Array<number>(counts.length).fill(0);
    if (used.length === 2) for (const symbol of used) lengths[symbol] = 1;
    return { lengths, codes: canonicalCodes(lengths) };
  }
  const lengths = huffmanLengths(counts, MAX_CODE_LENGTH);
  const lengthCounts = new Array<number>(19).fill(0);
  for (const length of lengths) lengthCounts[length]! += 1;
  // A code-length code of one symbol would be read with no bits; a second one keeps it a real code.
  if (lengthCounts.filter((count) => count > 0).length < 2) lengthCounts[lengthCounts[0]! > 0 ? 1 : 0] = 1;
  const lengthCode: PrefixCode = { lengths: huffmanLengths(lengthCounts, MAX_CODE_LENGTH_CODE_LENGTH), codes: [] };
  lengthCode.codes = canonicalCodes(lengthCode.lengths);
  let count = CODE_LENGTH_ORDER.length;
  while (count > 4 && lengthCode.lengths[CODE_LENGTH_ORDER[count - 1]!] === 0) count -= 1;
  writer.write(0, 1);
  writer.write(count - 4, 4);
  for (let i = 0; i < count; i += 1) writer.write(lengthCode.lengths[CODE_LENGTH_ORDER[i]!]!, 3);
  writer.write(0, 1);
  for (const length of lengths) writeSymbol(writer, lengthCode, length);
  return { lengths, codes: canonicalCodes(lengths) };
}

// Writes one entropy-coded image: no colour cache, then (for the main image only) no meta codes,
// the five prefix codes and every pixel as literals. `pixels` holds green, red, blue and alpha.
function writeEntropyImage(writer: BitWriter, pixels: Uint8Array, main: boolean): void {
  const counts = [
    new Array<number>(GREEN_ALPHABET).fill(0),
    new Array<number>(256).fill(0),
    new Array<number>(256).fill(0),
    new Array<number>(256).fill(0),
  ];
  for (let i = 0; i < pixels.length; i += 1) counts[i & 3]![pixels[i]!]! += 1;
  writer.write(0, 1);
  if (main) writer.write(0, 1);
  const codes = counts.map((channel) => writePrefixCode(writer, channel));
  writePrefixCode(writer, new Array<number>(DISTANCE_ALPHABET).fill(0));
  for (let i = 0; i < pixels.length; i += 1) writeSymbol(writer, codes[i & 3]!, pixels[i]!);
}

const BLOCK_BITS = 5;
// Predictor modes tried per block: left, top, the average of both, and left + top - top-left.
const MODES = [1, 2, 7, 12] as const;

function predict(mode: number, image: Uint8Array, width: number, index: number, channel: number): number {
  const left = image[(index - 1) * 4 + channel]!;
  const top = image[(index - width) * 4 + channel]!;
  if (mode === 1) return left;
  if (mode === 2) return top;
  if (mode === 7) return (left + top) >> 1;
  return Math.min(255, Math.max(0, left + top - image[(index - width - 1) * 4 + channel]!));
}

// The prediction of a pixel as the decoder makes it: black for the first, left along the top row,
// top down the left column, and the block's mode elsewhere.
function prediction(mode: number, image: Uint8Array, width: number, x: number, y: number, channel: number): number {
  const index = y * width + x;
  if (x === 0 && y === 0) return channel === 3 ? 255 : 0;
  if (y === 0) return image[(index - 1) * 4 + channel]!;
  if (x === 0) return image[(index - width) * 4 + channel]!;
  return predict(mode, image, width, index, channel);
}

// Encodes RGBA pixels (four bytes a pixel, not premultiplied) as a lossless WebP file.
export function encodeLosslessWebp(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number): Uint8Array<ArrayBuffer> {
  if (width < 1 || height < 1 || width > 16384 || height > 16384 || rgba.length !== width * height * 4) {
    throw new RangeError('picture size out of range');
  }
  const count = width * height;
  let opaque = true;
  // The picture after subtract green, as green, red, blue, alpha: red and blue follow green closely
  // in most pictures.
  const image = new Uint8Array(count * 4);
  for (let i = 0; i < count; i += 1) {
    const g = rgba[i * 4 + 1]!;
    image[i * 4] = g;
    image[i * 4 + 1] = (rgba[i * 4]! - g) & 255;
    image[i * 4 + 2] = (rgba[i * 4 + 2]! - g) & 255;
    image[i * 4 + 3] = rgba[i * 4 + 3]!;
    if (rgba[i * 4 + 3] !== 255) opaque = false;
  }
  // Each block takes the mode whose residuals are smallest.
  const blocksWide = Math.ceil(width / (1 << BLOCK_BITS));
  const blocksHigh = Math.ceil(height / (1 << BLOCK_BITS));
  const modes = new Uint8Array(blocksWide * blocksHigh);
  for (let by = 0; by < blocksHigh; by += 1) {
    for (let bx = 0; bx < blocksWide; bx += 1) {
      let best = Infinity;
      for (const mode of MODES) {
        let cost = 0;
        for (let y = by << BLOCK_BITS; y < Math.min(height, (by + 1) << BLOCK_BITS); y += 1) {
          for (let x = bx << BLOCK_BITS; x < Math.min(width, (bx + 1) << BLOCK_BITS); x += 1) {
            for (let channel = 0; channel < 4; channel += 1) {
              const residual = (image[(y * width + x) * 4 + channel]! - prediction(mode, image, width, x, y, channel)) & 255;
              cost += residual < 128 ? residual : 256 - residual;
            }
          }
        }
        if (cost < best) {
          best = cost;
          modes[by * blocksWide + bx] = mode;
        }
      }
    }
  }
  const residuals = new Uint8Array(count * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const mode = modes[(y >> BLOCK_BITS) * blocksWide + (x >> BLOCK_BITS)]!;
      for (let channel = 0; channel < 4; channel += 1) {
        const at = (y * width + x) * 4 + channel;
        residuals[at] = (image[at]! - prediction(mode, image, width, x, y, channel)) & 255;
      }
    }
  }
  const writer = new BitWriter();
  writer.write(0x2f, 8);
  writer.write(width - 1, 14);
  writer.write(height - 1, 14);
  writer.write(opaque ? 0 : 1, 1);
  writer.write(0, 3);
  // Subtract green, then the predictor with its picture of modes (the mode in green, alpha opaque).
  writer.write(1, 1);
  writer.write(2, 2);
  writer.write(1, 1);
  writer.write(0, 2);
  writer.write(BLOCK_BITS - 2, 3);
  const modeImage = new Uint8Array(modes.length * 4);
  modes.forEach((mode, i) => modeImage.set([mode, 0, 0, 255], i * 4));
  writeEntropyImage(writer, modeImage, false);
  writer.write(0, 1);
  writeEntropyImage(writer, residuals, true);
  const body = writer.finish();
  const padded = body.length + (body.length % 2);
  const file = new Uint8Array(20 + padded);
  const view = new DataView(file.buffer);
  file.set([0x52, 0x49, 0x46, 0x46], 0);
  view.setUint32(4, 12 + padded, true);
  file.set([0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x4c], 8);
  view.setUint32(16, body.length, true);
  file.set(body, 20);
  return file;
}
