// Project folders to scan, kept per device: one local storage serves every device identifier this
// installation has had, and a renewed identifier must not inherit another device's projects.

import type { ScanSource } from '../bridge';
import { getDeviceId } from './deviceId';
import { isRecord, readJson, writeJson } from './persist';

export const SCAN_SOURCES_KEY = 'orvane-scan-sources-by-device';
export const SETTINGS_KEY = 'orvane-settings';

type SourceMap = Record<string, unknown>;

function isSourceLike(value: unknown): value is { path: string; kind: string } {
  return isRecord(value) && typeof value.path === 'string' && typeof value.kind === 'string';
}

// Later duplicates (same kind and path) go first, then anything that is not a project.
export function normalizeScanSources(list: readonly unknown[]): ScanSource[] {
  const seen = new Set<string>();
  const unique: Array<{ path: string; kind: string }> = [];
  for (const entry of list) {
    if (!isSourceLike(entry)) continue;
    const id = `${entry.kind}\u0000${entry.path}`;
    if (seen.has(id)) continue;
    seen.add(id);
    unique.push(entry);
  }
  return unique.filter((entry) => entry.kind === 'project').map((entry) => ({ path: entry.path, kind: 'project' }));
}

// An older shape stored an object of lists per device; its lists are flattened in order.
function listFromEntry(entry: unknown): ScanSource[] {
  if (Array.isArray(entry)) return normalizeScanSources(entry);
  if (isRecord(entry)) return normalizeScanSources(Object.values(entry).flatMap((value) => (Array.isArray(value) ? value : [])));
  return [];
}

function readMap(): SourceMap {
  const stored = readJson(SCAN_SOURCES_KEY);
  return isRecord(stored) ? stored : {};
}

export function readDeviceScanSources(deviceId: string = getDeviceId()): ScanSource[] {
  return listFromEntry(readMap()[deviceId]);
}

export function writeDeviceScanSources(list: readonly ScanSource[], deviceId: string = getDeviceId()): void {
  const map = readMap();
  map[deviceId] = normalizeScanSources(list);
  writeJson(SCAN_SOURCES_KEY, map);
}

// Earlier versions kept the projects inside the settings key. Moves them under the current device
// (unless it already has some), turns an older-shaped entry into a list, and drops the old field.
export function migrateScanSources(deviceId: string = getDeviceId()): void {
  try {
    const map = readMap();
    const current = listFromEntry(map[deviceId]);
    const settings = readJson(SETTINGS_KEY);
    const state = isRecord(settings) && isRecord(settings.state) ? settings.state : undefined;
    const legacy = state && Array.isArray(state.scanSources) ? normalizeScanSources(state.scanSources) : [];

    if (current.length === 0 && legacy.length > 0) {
      map[deviceId] = legacy;
      writeJson(SCAN_SOURCES_KEY, map);
    } else if (!Array.isArray(map[deviceId])) {
      map[deviceId] = current;
      writeJson(SCAN_SOURCES_KEY, map);
    }

    if (state && Object.hasOwn(state, 'scanSources')) {
      delete state.scanSources;
      writeJson(SETTINGS_KEY, settings);
    }
  } catch {
    /* a failed migration leaves both keys as they were */
  }
}

// Paths are compared in one form so that the same folder written two ways is recognised.
export function comparablePath(path: string, windows: boolean): string {
  let form = path.trim().replace(/\\/g, '/');
  while (form.length > 1 && form.endsWith('/')) form = form.slice(0, -1);
  return windows ? form.toLowerCase() : form;
}

export function pathsOverlap(a: string, b: string): boolean {
  return a === b || a.startsWith(`${b}/`) || b.startsWith(`${a}/`);
}

export function pathDisplayName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const segments = trimmed.split(/[\\/]/);
  const last = segments[segments.length - 1];
  return last ? last : path;
}
