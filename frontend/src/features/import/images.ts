// Screenshots are checked, decoded once, scaled down and re-encoded as WebP before recognition,
// so what reaches the text recogniser and the cloud stays small.

import { encodeWebp, imageRgba, imageSize, readClipboardImage, releaseResource } from '../../bridge';

export type RecognitionImageErrorCode = 'too-many' | 'unsupported-type' | 'source-too-large' | 'output-too-large' | 'decode-failed';

export class RecognitionImageError extends Error {
  constructor(readonly code: RecognitionImageErrorCode) {
    super(code);
    this.name = 'RecognitionImageError';
  }
}

export const MAX_IMAGES = 6;
export const ACCEPTED_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];
const MAX_SOURCE_BYTES = 20 * 1024 * 1024;
const MAX_SOURCE_SIDE = 12000;
const MAX_PREPARED_SIDE = 2048;
const MAX_PREPARED_BYTES = 2 * 1024 * 1024;
export const MAX_BATCH_BYTES = 8 * 1024 * 1024;
const SNIFF_BYTES = 256 * 1024;
const SCALE_FACTORS = [1, 0.8, 0.65];
// The first encoding of at most 2 MiB wins; when none does, the one at 0.3 whatever its size.
const QUALITIES = [0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3];

export interface Dimensions {
  width: number;
  height: number;
}

const be16 = (b: Uint8Array, i: number) => (b[i]! << 8) | b[i + 1]!;
const le16 = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8);
const le24 = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8) | (b[i + 2]! << 16);
const be32 = (b: Uint8Array, i: number) => ((b[i]! << 24) >>> 0) + ((b[i + 1]! << 16) | (b[i + 2]! << 8) | b[i + 3]!);
const ascii = (b: Uint8Array, at: number, text: string) => [...text].every((c, i) => b[at + i] === c.charCodeAt(0));

// Reads the size from the header alone, so a huge image is refused before it is decoded.
export function sniffDimensions(bytes: Uint8Array): Dimensions | null {
  if (bytes.length < 10) return null;
  if (bytes[0] === 137 && bytes[1] === 80 && bytes[2] === 78 && bytes[3] === 71) {
    return bytes.length >= 24 ? { width: be32(bytes, 16), height: be32(bytes, 20) } : null;
  }
  if (ascii(bytes, 0, 'GIF')) return { width: le16(bytes, 6), height: le16(bytes, 8) };
  if (bytes.length >= 30 && ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP') && ascii(bytes, 12, 'VP8X')) {
    return { width: 1 + le24(bytes, 24), height: 1 + le24(bytes, 27) };
  }
  if (bytes[0] === 255 && bytes[1] === 216) {
    let at = 2;
    while (bytes.length - at >= 10) {
      if (bytes[at] !== 255) {
        at += 1;
        continue;
      }
      const marker = bytes[at + 1]!;
      if (marker === 216 || marker === 217 || (marker >= 208 && marker <= 215)) {
        at += 2;
      } else if (marker >= 192 && marker <= 207 && marker !== 196 && marker !== 200 && marker !== 204) {
        return { height: be16(bytes, at + 5), width: be16(bytes, at + 7) };
      } else {
        at += 2 + be16(bytes, at + 2);
      }
    }
  }
  return null;
}

const tooLarge = (d: Dimensions) => d.width > MAX_SOURCE_SIDE || d.height > MAX_SOURCE_SIDE;

interface Decoded {
  source: CanvasImageSource;
  width: number;
  height: number;
  release(): void;
}

async function decode(file: Blob): Promise<Decoded> {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(file);
      return { source: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() };
    } catch {
      /* fall back to an image element */
    }
  }
  const url = URL.createObjectURL(file);
  try {
    const image = await new Promise<HTMLImageElement>((resolve, reject) => {
      const element = new Image();
      element.onload = () => resolve(element);
      element.onerror = () => reject(new RecognitionImageError('decode-failed'));
      element.src = url;
    });
    return { source: image, width: image.naturalWidth, height: image.naturalHeight, release: () => undefined };
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function encode(context: CanvasRenderingContext2D, width: number, height: number): Promise<Uint8Array<ArrayBuffer>> {
  try {
    return (await encodeWebp(context.getImageData(0, 0, width, height), QUALITIES, MAX_PREPARED_BYTES)).bytes;
  } catch {
    throw new RecognitionImageError('decode-failed');
  }
}

export function baseSize(width: number, height: number): Dimensions {
  const scale = Math.min(1, MAX_PREPARED_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

async function prepareOne(file: File, position: number): Promise<File> {
  if (!ACCEPTED_TYPES.includes(file.type)) throw new RecognitionImageError('unsupported-type');
  if (file.size > MAX_SOURCE_BYTES) throw new RecognitionImageError('source-too-large');
  const head = sniffDimensions(new Uint8Array(await file.slice(0, SNIFF_BYTES).arrayBuffer()));
  if (head && tooLarge(head)) throw new RecognitionImageError('output-too-large');
  const decoded = await decode(file);
  try {
    if (tooLarge(decoded)) throw new RecognitionImageError('output-too-large');
    const base = baseSize(decoded.width, decoded.height);
    for (const factor of SCALE_FACTORS) {
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(base.width * factor));
      canvas.height = Math.max(1, Math.round(base.height * factor));
      const context = canvas.getContext('2d');
      if (!context) throw new RecognitionImageError('decode-failed');
      context.drawImage(decoded.source, 0, 0, canvas.width, canvas.height);
      const bytes = await encode(context, canvas.width, canvas.height);
      if (bytes.length <= MAX_PREPARED_BYTES) {
        return new File([bytes], `screenshot-${position}.webp`, { type: 'image/webp', lastModified: file.lastModified });
      }
    }
    throw new RecognitionImageError('output-too-large');
  } finally {
    decoded.release();
  }
}

export async function prepareRecognitionImages(files: readonly File[]): Promise<File[]> {
  if (files.length > MAX_IMAGES) throw new RecognitionImageError('too-many');
  const prepared: File[] = [];
  for (const [index, file] of files.entries()) prepared.push(await prepareOne(file, index + 1));
  if (prepared.reduce((sum, f) => sum + f.size, 0) > MAX_BATCH_BYTES) throw new RecognitionImageError('output-too-large');
  return prepared;
}

// The clipboard's image as a PNG file, for the capture that the quick-import window recognises.
// The host's copy of the image is released whatever happens.
export async function readClipboardImageAsPng(): Promise<File> {
  const rid = await readClipboardImage();
  try {
    return await clipboardImageAsPng(rid);
  } finally {
    await releaseResource(rid).catch(() => undefined);
  }
}

async function clipboardImageAsPng(rid: number): Promise<File> {
  const { width, height } = await imageSize(rid);
  if (width === 0 || height === 0) throw new Error('empty clipboard image');
  const rgba = await imageRgba(rid);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('canvas context unavailable');
  context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('png encode failed');
  return new File([blob], `screenshot-${Date.now()}.png`, { type: 'image/png' });
}
