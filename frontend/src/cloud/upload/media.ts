// Images chosen while offline are staged on this computer under "local:" references; before a cloud
// write they are uploaded to the blob store and replaced by their "blob:" reference.

import { readStagedSkillIcon } from '../../bridge';
import { sha256Hex, uploadBlob } from '../client/endpoints';

export const isLocalReference = (reference: string) => reference.startsWith('local:') && reference.length > 6;
export const isBlobReference = (reference: string) => reference.startsWith('blob:') && reference.length > 5;

export function isWebAddress(reference: string): boolean {
  try {
    const url = new URL(reference);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

export async function promoteReference(reference: string | null): Promise<string | null> {
  if (reference === null || !isLocalReference(reference)) return reference;
  const bytes = new Uint8Array(await readStagedSkillIcon({ reference }));
  const hash = await sha256Hex(bytes);
  await uploadBlob(hash, bytes);
  return `blob:${hash}`;
}
