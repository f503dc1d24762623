// Turns a chosen picture into the small WebP the service stores: a 512 × 512 centre-cropped square
// for avatars and skill icons, a cover of bounded aspect and size for skill covers. The limits keep
// a huge or hostile file from exhausting the page before anything is uploaded or staged.

import { encodeWebp } from '../../bridge';

export type ImageFailureKind = 'unsupported-type' | 'source-too-large' | 'dimensions-too-large' | 'output-too-large' | 'encoding-failed';

export class ImagePreparationError extends Error {
  constructor(readonly kind: ImageFailureKind) {
    super(`image preparation failed: ${kind}`);
    this.name = 'ImagePreparationError';
  }
}

export const IMAGE_MESSAGE_KEYS: Readonly<Record<ImageFailureKind, string>> = {
  'unsupported-type': 'common.imageTypeError',
  'source-too-large': 'common.imageSourceTooLarge',
  'dimensions-too-large': 'common.imageDimensionsTooLarge',
  'output-too-large': 'common.imageOutputTooLarge',
  'encoding-failed': 'common.imageProcessFailed',
};

// The dictionary key of any failure of a preparation: the kind's own text, else the generic one.
export function imageFailureKey(error: unknown): string {
  return imageFailureMessageKey(error) ?? IMAGE_MESSAGE_KEYS['encoding-failed'];
}

/** The dictionary key of a media image failure, or null for a failure that is not one. */
export function imageFailureMessageKey(error: unknown): string | null {
  return error instanceof ImagePreparationError ? IMAGE_MESSAGE_KEYS[error.kind] : null;
}

export type ImageTarget = 'avatar' | 'skill-icon-square' | 'skill-cover';

export const IMAGE_ACCEPT = 'image/png,image/jpeg,image/webp';
const ACCEPTED = new Set(IMAGE_ACCEPT.split(','));
const MAX_SOURCE_BYTES = 1024 * 1024;
const MAX_SIDE = 2048;
const SQUARE = 512;
const COVER_LONG_SIDE = 1024;
const MAX_OUTPUT_BYTES = 512_000;
// A tenth lower at a time until the file fits.
const QUALITIES = [0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1];

export function checkImageSource(file: { type: string; size: number }): void {
  if (!ACCEPTED.has(file.type)) throw new ImagePreparationError('unsupported-type');
  if (file.size > MAX_SOURCE_BYTES) throw new ImagePreparationError('source-too-large');
}

export interface DrawPlan {
  // The part of the source that is drawn, and the size it is drawn at.
  source: { x: number; y: number; width: number; height: number };
  width: number;
  height: number;
}

// Where the source is cut and how large the result is, for a source of the given size.
export function drawPlan(target: ImageTarget | string, width: number, height: number): DrawPlan {
  if (target === 'avatar' || target === 'skill-icon-square') {
    const side = Math.min(width, height);
    return { source: { x: (width - side) / 2, y: (height - side) / 2, width: side, height: side }, width: SQUARE, height: SQUARE };
  }
  if (target === 'skill-cover') {
    let w = width;
    let h = height;
    if (w > 2 * h) w = 2 * h;
    else if (h > 2 * w) h = 2 * w;
    const scale = Math.min(1, COVER_LONG_SIDE / Math.max(w, h));
    return {
      source: { x: (width - w) / 2, y: (height - h) / 2, width: w, height: h },
      width: Math.max(1, Math.round(w * scale)),
      height: Math.max(1, Math.round(h * scale)),
    };
  }
  // Any other target fits the whole picture into the square, never enlarged.
  const scale = Math.min(1, SQUARE / Math.max(width, height));
  return {
    source: { x: 0, y: 0, width, height },
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

export interface PreparedImage {
  bytes: Uint8Array<ArrayBuffer>;
  mimeType: 'image/webp';
  width: number;
  height: number;
}

interface Decoded {
  image: CanvasImageSource;
  width: number;
  height: number;
  release: () => void;
}

async function decode(file: File): Promise<Decoded> {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
      return { image: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() };
    } catch {
      /* the image element below may still read it */
    }
  }
  const url = URL.createObjectURL(file);
  try {
    const element = new Image();
    await new Promise<void>((resolve, reject) => {
      element.onload = () => resolve();
      element.onerror = () => reject(new ImagePreparationError('encoding-failed'));
      element.src = url;
    });
    return { image: element, width: element.naturalWidth, height: element.naturalHeight, release: () => undefined };
  } catch {
    throw new ImagePreparationError('encoding-failed');
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function prepareImage(file: File, target: ImageTarget): Promise<PreparedImage> {
  checkImageSource(file);
  const decoded = await decode(file);
  try {
    if (!(decoded.width >= 1) || !(decoded.height >= 1)) throw new ImagePreparationError('encoding-failed');
    if (decoded.width > MAX_SIDE || decoded.height > MAX_SIDE) throw new ImagePreparationError('dimensions-too-large');
    const plan = drawPlan(target, decoded.width, decoded.height);
    const canvas = document.createElement('canvas');
    canvas.width = plan.width;
    canvas.height = plan.height;
    const context = canvas.getContext('2d', { alpha: true });
    if (!context) throw new ImagePreparationError('encoding-failed');
    const { x, y, width, height } = plan.source;
    context.drawImage(decoded.image, x, y, width, height, 0, 0, plan.width, plan.height);
    let bytes: Uint8Array<ArrayBuffer>;
    try {
      ({ bytes } = await encodeWebp(context.getImageData(0, 0, plan.width, plan.height), QUALITIES, MAX_OUTPUT_BYTES));
    } catch {
      throw new ImagePreparationError('encoding-failed');
    }
    if (bytes.length > MAX_OUTPUT_BYTES) throw new ImagePreparationError('output-too-large');
    return { bytes, mimeType: 'image/webp', width: plan.width, height: plan.height };
  } finally {
    decoded.release();
  }
}

export async function prepareAvatarImage(file: File): Promise<Uint8Array<ArrayBuffer>> {
  return (await prepareImage(file, 'avatar')).bytes;
}
