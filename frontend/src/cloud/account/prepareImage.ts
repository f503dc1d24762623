// Turns a chosen image file into the avatar the service stores: a 512 × 512 WebP, centre-cropped.
// The limits keep a huge or hostile file from exhausting the page before anything is uploaded.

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

/** The dictionary key of a media image failure, or null for a failure that is not one. */
export function imageFailureMessageKey(error: unknown): string | null {
  return error instanceof ImagePreparationError ? IMAGE_MESSAGE_KEYS[error.kind] : null;
}

const ACCEPTED = new Set(['image/png', 'image/jpeg', 'image/webp']);
const MAX_SOURCE_BYTES = 1024 * 1024;
const MAX_SIDE = 2048;
const SIDE = 512;
const MAX_OUTPUT_BYTES = 500 * 1024;

export function checkImageSource(file: { type: string; size: number }): void {
  if (!ACCEPTED.has(file.type)) throw new ImagePreparationError('unsupported-type');
  if (file.size > MAX_SOURCE_BYTES) throw new ImagePreparationError('source-too-large');
}

export async function prepareAvatarImage(file: File): Promise<Uint8Array<ArrayBuffer>> {
  checkImageSource(file);
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new ImagePreparationError('encoding-failed');
  }
  try {
    if (bitmap.width > MAX_SIDE || bitmap.height > MAX_SIDE) throw new ImagePreparationError('dimensions-too-large');
    const canvas = document.createElement('canvas');
    canvas.width = SIDE;
    canvas.height = SIDE;
    const context = canvas.getContext('2d');
    if (!context) throw new ImagePreparationError('encoding-failed');
    const side = Math.min(bitmap.width, bitmap.height);
    context.drawImage(bitmap, (bitmap.width - side) / 2, (bitmap.height - side) / 2, side, side, 0, 0, SIDE, SIDE);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/webp', 0.9));
    if (!blob || blob.type !== 'image/webp') throw new ImagePreparationError('encoding-failed');
    if (blob.size > MAX_OUTPUT_BYTES) throw new ImagePreparationError('output-too-large');
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    bitmap.close();
  }
}
