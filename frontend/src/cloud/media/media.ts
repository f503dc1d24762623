// Skill icons from their references: a cloud blob, bytes staged on this computer, a web address,
// or a path inside the skill folder. Object URLs are cached for the life of the page, so an icon
// is decoded once and a remounted card shows it at once.

import { ObjectUrlCache } from './objectUrlCache';
import { readCloudMediaCache, readSkillFile, readStagedSkillIcon, writeCloudMediaCache } from '../../bridge';
import * as cloudApi from '../client/endpoints';

export type MediaReference =
  | { kind: 'blob'; value: string; hash: string }
  | { kind: 'local'; value: string; hash: string }
  | { kind: 'remote'; value: string; url: string }
  | { kind: 'compatibility'; value: string };

export function parseReference(raw: string | null | undefined): MediaReference | null {
  const value = (raw ?? '').trim();
  if (value === '') return null;
  if (value.startsWith('blob:') && value.length > 5) return { kind: 'blob', value, hash: value.slice(5) };
  if (value.startsWith('local:') && value.length > 6) return { kind: 'local', value, hash: value.slice(6) };
  try {
    const url = new URL(value);
    if (url.protocol === 'http:' || url.protocol === 'https:') return { kind: 'remote', value, url: url.href };
  } catch {
    /* not an absolute address */
  }
  return { kind: 'compatibility', value };
}

// One file of a skill's manifest, as the icon needs it: its path and the digest of its bytes.
export interface IconManifestFile {
  path: string;
  blobHash: string;
}

// Reads the bytes of one file of a skill that lives in the cloud (its blob).
export type CloudFileReader = (file: IconManifestFile) => Promise<Uint8Array>;

// The files of a cloud version, where an icon path declared inside the skill is looked up.
export interface IconManifest {
  files: readonly IconManifestFile[];
}

export interface IconCandidate {
  icon?: string | null;
  iconSource?: string | null;
  declaredIcon?: string | null;
  rootPath?: string | null;
  fileReader?: CloudFileReader | null;
  manifest?: IconManifest | null;
  workspaceId?: string | null;
  skillId?: string | null;
}

// "custom" wins over the author's icon whatever the order; a path inside the folder is the
// author's unless marked otherwise.
function isCustom(candidate: IconCandidate, reference: MediaReference): boolean {
  if (candidate.iconSource === 'custom') return true;
  if (candidate.iconSource === 'author') return false;
  return reference.kind !== 'compatibility';
}

export interface ChosenIcon {
  reference: string | null;
  declaredIconPath: string | null;
  rootPath: string | null;
  fileReader?: CloudFileReader | null;
  manifest?: IconManifest | null;
  workspaceId: string | null;
  skillId: string | null;
}

export function chooseIcon(candidates: readonly IconCandidate[]): ChosenIcon {
  let custom: IconCandidate | undefined;
  let declared: IconCandidate | undefined;
  let declaredPath: { path: string; candidate: IconCandidate } | undefined;
  for (const candidate of candidates) {
    if (!declaredPath && candidate.declaredIcon?.trim()) declaredPath = { path: candidate.declaredIcon.trim(), candidate };
    const reference = parseReference(candidate.icon);
    if (!reference) continue;
    if (isCustom(candidate, reference)) custom ??= candidate;
    else declared ??= candidate;
  }
  const declaredFallback = !declared && declaredPath ? declaredPath.candidate : undefined;
  const order = [custom, declared ?? declaredFallback, ...candidates].filter((c): c is IconCandidate => !!c);
  const pick = <K extends keyof IconCandidate>(key: K) => (order.find((c) => c[key])?.[key] as NonNullable<IconCandidate[K]> | undefined) ?? null;
  const reference = custom?.icon?.trim() ?? declared?.icon?.trim() ?? (declaredFallback ? declaredPath?.path : undefined) ?? null;
  return {
    reference,
    declaredIconPath: declared?.icon?.trim() ?? declaredPath?.path ?? null,
    rootPath: pick('rootPath'),
    fileReader: pick('fileReader'),
    manifest: pick('manifest'),
    workspaceId: pick('workspaceId'),
    skillId: pick('skillId'),
  };
}

export function normalizeFolder(folder: string): string {
  let form = folder.replace(/^\\\\\?\\/, '').replace(/\\/g, '/');
  if (/^[a-zA-Z]:\//.test(form) || form.startsWith('//')) form = form.toLowerCase();
  return form.replace(/\/+$/, '');
}

const cloudIcons = new Map<string, string>();
const localFiles = new Map<string, { url: string; bytes: Uint8Array }>();
const staged = new Map<string, Promise<string>>();
// Settled staged reads, so a remounted image shows in its first frame.
const stagedUrls = new Map<string, string>();

function cloudKey(workspaceId: string, skillId: string, hash: string): string {
  return `${workspaceId}\u0000${skillId}\u0000${hash}`;
}

// Forgets the shown image of a cloud icon or cover, so that the next display fetches it again: the
// cloud answers the skill's current media, whatever digest was asked for.
export function dropCloudMedia(workspaceId: string, skillId: string, reference: string): void {
  const parsed = parseReference(reference);
  if (parsed?.kind !== 'blob') return;
  // The old URL is not revoked: a card may still be drawing it until the new image arrives.
  cloudIcons.delete(cloudKey(workspaceId, skillId, parsed.hash));
}

function objectUrl(bytes: Uint8Array): string {
  return URL.createObjectURL(new Blob([bytes.slice()]));
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

// Relative paths are not content-addressed, so the file is read every time; the old URL stays
// while the bytes are unchanged.
export async function localFileUrl(root: string, relativePath: string, read = readSkillFile): Promise<string> {
  const key = `${normalizeFolder(root)}\u0000${relativePath}`;
  const bytes = await read({ rootPath: root, relativePath });
  const cached = localFiles.get(key);
  if (cached && sameBytes(cached.bytes, bytes)) return cached.url;
  const url = objectUrl(bytes);
  localFiles.set(key, { url, bytes: bytes.slice() });
  return url;
}

// Files inside a cloud skill are addressed by the digest of their bytes: a cached URL is used
// without downloading, one download per digest is shared, and a digest whose download failed is
// remembered (across restarts, in local storage) and never asked for again.
const FAILED_BLOBS_KEY = 'orvane-failed-icon-blobs';
const FAILED_BLOBS_KEPT = 200;
let failedBlobs: Set<string> | null = null;

function failedBlobSet(): Set<string> {
  if (failedBlobs) return failedBlobs;
  failedBlobs = new Set();
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(FAILED_BLOBS_KEY) ?? 'null');
    if (Array.isArray(stored)) for (const hash of stored) if (typeof hash === 'string') failedBlobs.add(hash);
  } catch {
    /* unreadable or unavailable storage: the set lives in memory only */
  }
  return failedBlobs;
}

function rememberFailedBlob(hash: string): void {
  const set = failedBlobSet();
  set.delete(hash);
  set.add(hash);
  try {
    localStorage.setItem(FAILED_BLOBS_KEY, JSON.stringify([...set].slice(-FAILED_BLOBS_KEPT)));
  } catch {
    /* the memory still holds it */
  }
}

const cloudFiles = new ObjectUrlCache({
  has: (hash) => failedBlobSet().has(hash),
  add: rememberFailedBlob,
  error: (hash) => new Error(`技能图标文件读取失败（已缓存）: ${hash}`),
});

export function cloudFileUrl(hash: string, load: () => Promise<Uint8Array>): Promise<string> {
  return cloudFiles.load(hash, load);
}

// The page's caches start empty again; the failed digests are read from local storage again.
export function resetMediaCachesForTests(): void {
  cloudFiles.clear();
  failedBlobs = null;
}

function manifestFileOf(chosen: ChosenIcon, path: string | null): IconManifestFile | null {
  if (!path || !chosen.manifest) return null;
  return chosen.manifest.files.find((file) => file.path === path) ?? null;
}

function stagedUrl(reference: string, readStaged = (value: string) => readStagedSkillIcon({ reference: value })): Promise<string> {
  const cached = staged.get(reference);
  if (cached) return cached;
  const read = readStaged(reference).then((bytes) => {
    const url = objectUrl(bytes);
    stagedUrls.set(reference, url);
    return url;
  });
  staged.set(reference, read);
  read.catch(() => staged.delete(reference));
  return read;
}

// The URL shown before any reading, so a remounted card never flashes its placeholder.
export function cachedIconUrl(chosen: ChosenIcon): string | null {
  const reference = parseReference(chosen.reference);
  if (reference?.kind === 'remote') return reference.url;
  if (reference?.kind === 'local') return stagedUrls.get(reference.value) ?? null;
  if (reference?.kind === 'blob' && chosen.workspaceId && chosen.skillId) {
    return cloudIcons.get(cloudKey(chosen.workspaceId, chosen.skillId, reference.hash)) ?? null;
  }
  const path = reference?.kind === 'compatibility' ? reference.value : chosen.declaredIconPath;
  if (path && chosen.rootPath) return localFiles.get(`${normalizeFolder(chosen.rootPath)}\u0000${path}`)?.url ?? null;
  const file = manifestFileOf(chosen, path);
  return file ? (cloudFiles.get(file.blobHash) ?? null) : null;
}

export async function resolveIconUrl(chosen: ChosenIcon): Promise<string | null> {
  const reference = parseReference(chosen.reference);
  const compatibilityPath = reference?.kind === 'compatibility' ? reference.value : (chosen.declaredIconPath ?? null);
  const fromFile = async () => {
    if (!compatibilityPath) return null;
    if (chosen.rootPath) return localFileUrl(chosen.rootPath, compatibilityPath);
    const file = manifestFileOf(chosen, compatibilityPath);
    const reader = chosen.fileReader;
    return file && reader ? cloudFileUrl(file.blobHash, () => reader(file)) : null;
  };
  try {
    if (!reference) return await fromFile();
    switch (reference.kind) {
      case 'remote':
        return reference.url;
      case 'local':
        return await stagedUrl(reference.value).catch(fromFile);
      case 'blob': {
        if (!chosen.workspaceId || !chosen.skillId) return await fromFile();
        const key = cloudKey(chosen.workspaceId, chosen.skillId, reference.hash);
        const cached = cloudIcons.get(key);
        if (cached) return cached;
        try {
          const url = objectUrl(await cloudApi.getSkillIcon(chosen.workspaceId, chosen.skillId));
          cloudIcons.set(key, url);
          return url;
        } catch {
          return await fromFile();
        }
      }
      case 'compatibility':
        return await fromFile();
    }
  } catch {
    return null;
  }
  return null;
}

export type CoverStatus = 'ready' | 'pending' | 'failed';

export interface CoverState {
  url: string | null;
  status: CoverStatus;
}

// What a cover shows before anything is read: a cached image at once, else pending for the kinds
// that can be read, and nothing for the others.
export function initialCover(raw: string | null | undefined, workspaceId: string | null, skillId: string | null): CoverState {
  const reference = parseReference(raw);
  if (reference?.kind === 'local') {
    const url = stagedUrls.get(reference.value);
    return url ? { url, status: 'ready' } : { url: null, status: 'pending' };
  }
  if (reference?.kind === 'blob') {
    const url = workspaceId && skillId ? cloudIcons.get(cloudKey(workspaceId, skillId, reference.hash)) : undefined;
    return url ? { url, status: 'ready' } : { url: null, status: 'pending' };
  }
  return { url: null, status: 'ready' };
}

export interface CoverSources {
  readStaged: (reference: string) => Promise<Uint8Array>;
  readMediaCache: (reference: string) => Promise<Uint8Array | null>;
  writeMediaCache: (reference: string, bytes: Uint8Array) => Promise<unknown>;
  fetchCover: (workspaceId: string, skillId: string) => Promise<Uint8Array>;
}

const defaultCoverSources: CoverSources = {
  readStaged: (reference) => readStagedSkillIcon({ reference }),
  readMediaCache: (reference) => readCloudMediaCache({ reference }),
  writeMediaCache: (reference, bytes) => writeCloudMediaCache({ reference, bytes }),
  fetchCover: (workspaceId, skillId) => cloudApi.getSkillCover(workspaceId, skillId),
};

// A cover image: staged bytes for a local reference; for a cloud reference the page's cache, then
// the back end's media cache, then the cloud (whose answer is kept in the back end's cache for the
// next time). No URL means the cover failed and the card falls back to its icon.
export async function resolveCover(
  raw: string | null | undefined,
  workspaceId: string | null,
  skillId: string | null,
  sources: CoverSources = defaultCoverSources,
): Promise<string | null> {
  const reference = parseReference(raw);
  if (reference?.kind === 'local') {
    const cached = stagedUrls.get(reference.value);
    if (cached) return cached;
    return stagedUrl(reference.value, sources.readStaged);
  }
  if (reference?.kind !== 'blob') return null;
  if (!workspaceId || !skillId) return null;
  const key = cloudKey(workspaceId, skillId, reference.hash);
  const cached = cloudIcons.get(key);
  if (cached) return cached;
  const kept = await sources.readMediaCache(reference.value).catch(() => null);
  if (kept && kept.length > 0) {
    const url = objectUrl(kept);
    cloudIcons.set(key, url);
    return url;
  }
  const bytes = await sources.fetchCover(workspaceId, skillId);
  await sources.writeMediaCache(reference.value, bytes).catch(() => undefined);
  return objectUrl(bytes);
}
