// The host's pickers and the start-at-login entry.

import { fromJsonBytes, toJsonBytes } from './bytes';
import { invoke, invokeWithBytes } from './transport';

// The chosen folder, or null when the user cancelled.
export const pickFolder = (a: { title: string }) => invoke<string | null>('plugin:dialog|open', { directory: true, multiple: false, title: a.title });

// One path, several, or null when the user cancelled.
export const pickFolders = (a: { title: string }) =>
  invoke<string | string[] | null>('plugin:dialog|open', { directory: true, multiple: true, title: a.title });

export const pickSaveFile = (a: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] }) =>
  invoke<string | null>('plugin:dialog|save', { title: a.title, defaultPath: a.defaultPath, filters: a.filters });

export const autostartIsEnabled = () => invoke<boolean | null>('plugin:autostart|is_enabled');
export const enableAutostart = () => invoke<void>('plugin:autostart|enable');
export const disableAutostart = () => invoke<void>('plugin:autostart|disable');

// Puts an encoded image (PNG, JPEG, WebP) on the system clipboard as an image.
export const writeClipboardImage = (bytes: Uint8Array) => invoke<void>('plugin:clipboard-manager|write_image', { image: toJsonBytes(bytes) });

// The clipboard's image as a host resource id, then its size and its RGBA bytes (rows top to bottom).
export const readClipboardImage = () => invoke<number>('plugin:clipboard-manager|read_image');
export const imageSize = (rid: number) => invoke<{ width: number; height: number }>('plugin:image|size', { rid });
export const imageRgba = (rid: number) => invoke<number[]>('plugin:image|rgba', { rid });

// Pixels (RGBA, rows top to bottom, as a canvas's getImageData gives them) encoded as WebP by the
// host: the web view's canvas writes PNG when asked for WebP. Each quality (0 to 1) is tried in
// turn; the answer is the first encoding of at most `maxBytes` bytes, else the one at the last
// quality, and the caller decides what an answer that is still too large means.
// The pixels go as bytes, after the other arguments as JSON text and one NUL byte: as a JSON list
// of numbers a screenshot would be several times its size to write, send and read.
export async function encodeWebp(
  pixels: { data: Uint8ClampedArray; width: number; height: number },
  qualities: readonly number[],
  maxBytes: number,
): Promise<{ bytes: Uint8Array<ArrayBuffer>; quality: number }> {
  const command = 'plugin:image|encode_webp';
  const header = new TextEncoder().encode(JSON.stringify({ width: pixels.width, height: pixels.height, qualities: [...qualities], maxBytes }));
  const body = new Uint8Array(header.byteLength + 1 + pixels.data.byteLength);
  body.set(header);
  body.set(pixels.data, header.byteLength + 1);
  const answer = await invokeWithBytes<{ bytes: unknown; quality: number }>(command, body);
  // fromJsonBytes makes a fresh array over a buffer of its own.
  const bytes = fromJsonBytes(answer?.bytes, command) as Uint8Array<ArrayBuffer>;
  const text = (from: number, to: number) => String.fromCharCode(...bytes.subarray(from, to));
  if (bytes.length < 12 || text(0, 4) !== 'RIFF' || text(8, 12) !== 'WEBP') throw `invalid answer from ${command}: not a WebP file`;
  return { bytes, quality: answer.quality };
}

// Frees a resource the host holds for the page (a clipboard image is megabytes of pixels).
export const releaseResource = (rid: number) => invoke<void>('plugin:resources|close', { rid });

// Sends an event to every window.
export const emitEvent = (event: string, payload: unknown) => invoke<void>('plugin:event|emit', { event, payload });
