// The detail dialog's file browser: one folder at a time, with marks for files added, changed or
// deleted since the version the skill was based on.

import type { ManifestFile } from '../../bridge';

export type ChangeKind = 'added' | 'modified' | 'deleted';

export interface FileChanges {
  byPath: Record<string, 'added' | 'modified'>;
  deleted: ManifestFile[];
}

export interface BrowserEntry {
  name: string;
  path: string;
  kind: 'file' | 'directory';
  file?: ManifestFile;
  deleted?: ManifestFile;
  wholeChange?: 'added' | 'deleted';
  // The highest-ranked change below a directory, or a file's own change.
  change?: ChangeKind;
}

const RANK: Record<ChangeKind, number> = { deleted: 0, added: 1, modified: 2 };
export const normalizeFilePath = (path: string) => path.replace(/\\/g, '/');

export function compareFiles(local: readonly ManifestFile[], base: readonly ManifestFile[]): FileChanges {
  const baseByPath = new Map(base.map((file) => [normalizeFilePath(file.path), file]));
  const localPaths = new Set(local.map((file) => normalizeFilePath(file.path)));
  const byPath: Record<string, 'added' | 'modified'> = {};
  for (const file of local) {
    const path = normalizeFilePath(file.path);
    const old = baseByPath.get(path);
    if (!old) byPath[path] = 'added';
    else if (old.blobHash !== file.blobHash) byPath[path] = 'modified';
  }
  const deleted = base
    .filter((file) => !localPaths.has(normalizeFilePath(file.path)))
    .map((file) => ({ ...file, path: normalizeFilePath(file.path) }));
  return { byPath, deleted };
}

const higher = (a: ChangeKind | undefined, b: ChangeKind | undefined) => (a === undefined ? b : b === undefined ? a : RANK[b] > RANK[a] ? b : a);

export function folderEntries(files: readonly ManifestFile[], folder: string, changes: FileChanges | null, locale?: string): BrowserEntry[] {
  const prefix = folder === '' ? '' : `${folder}/`;
  const dirs = new Map<string, { existing: number; added: number; deleted: number; change?: ChangeKind }>();
  const fileEntries: BrowserEntry[] = [];
  const visit = (file: ManifestFile, deleted: boolean) => {
    const path = normalizeFilePath(file.path);
    if (!path.startsWith(prefix)) return;
    const rest = path.slice(prefix.length);
    const slash = rest.indexOf('/');
    const change: ChangeKind | undefined = deleted ? 'deleted' : changes?.byPath[path];
    if (slash < 0) {
      fileEntries.push(deleted ? { name: rest, path, kind: 'file', deleted: file, change } : { name: rest, path, kind: 'file', file, change });
      return;
    }
    const name = rest.slice(0, slash);
    const dir = dirs.get(name) ?? { existing: 0, added: 0, deleted: 0 };
    if (deleted) dir.deleted += 1;
    else if (change === 'added') dir.added += 1;
    else dir.existing += 1;
    dir.change = higher(dir.change, change);
    dirs.set(name, dir);
  };
  files.forEach((file) => visit(file, false));
  changes?.deleted.forEach((file) => visit(file, true));
  const collator = new Intl.Collator(locale);
  const dirEntries: BrowserEntry[] = [...dirs.entries()].map(([name, dir]) => {
    const wholeChange =
      dir.existing === 0 && dir.deleted === 0 && dir.added > 0
        ? 'added'
        : dir.existing === 0 && dir.added === 0 && dir.deleted > 0
          ? 'deleted'
          : undefined;
    return { name, path: prefix + name, kind: 'directory', wholeChange, change: dir.change };
  });
  dirEntries.sort((a, b) => collator.compare(a.name, b.name));
  fileEntries.sort((a, b) => collator.compare(a.name, b.name));
  return [...dirEntries, ...fileEntries];
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value).toString()} ${units[unit]}`;
}

// The skill's document: the first file named SKILL.md at the root or after a separator.
export function skillDocumentPath(files: readonly ManifestFile[]): string | null {
  return files.find((file) => /(^|[/\\])skill\.md$/i.test(file.path))?.path ?? null;
}

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp', 'ico', 'svg'];

export function isImageFile(file: ManifestFile): boolean {
  if (file.mime?.startsWith('image/')) return true;
  const extension = file.path.split('.').pop()?.toLowerCase() ?? '';
  return IMAGE_EXTENSIONS.includes(extension);
}

// The file view shows a file as text only when it is valid UTF-8 of at most this size: decoding
// and laying out more would stall the page for minutes over what nobody reads in a dialog.
export const TEXT_VIEW_LIMIT = 1024 * 1024;
const strictDecoder = new TextDecoder('utf-8', { fatal: true });

// Whether the file view reads a file at all: images are drawn; anything else only when it can be
// shown as text, so a large file is never fetched for nothing.
export function readForView(file: ManifestFile): boolean {
  return isImageFile(file) || file.size <= TEXT_VIEW_LIMIT;
}

// The text the file view shows for these bytes, or null when they are too many or not text
// (invalid UTF-8, or holding a NUL byte, which no text file does).
export function viewText(bytes: Uint8Array): string | null {
  if (bytes.length > TEXT_VIEW_LIMIT || bytes.includes(0)) return null;
  try {
    return strictDecoder.decode(bytes);
  } catch {
    return null;
  }
}

export const ZOOM_STEP = 1.25;
export const clampZoom = (zoom: number) => Math.min(5, Math.max(0.1, zoom));

export function fitZoom(available: { width: number; height: number }, natural: { width: number; height: number }): number {
  if (available.width <= 0 || available.height <= 0 || natural.width <= 0 || natural.height <= 0) return 1;
  return Math.min(1, available.width / natural.width, available.height / natural.height);
}

// How a source address is named: the two known sites by name, any other by its host.
export function sourceLabel(url: string): string {
  try {
    const host = new URL(url).hostname.toLowerCase();
    if (host === 'github.com' || host === 'www.github.com') return 'GitHub';
    if (host === 'veltrama.com' || host === 'www.veltrama.com') return 'Veltrama';
    return host;
  } catch {
    return url;
  }
}
