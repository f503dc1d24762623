// Uninstall reports that could not reach the service yet. They are kept in local storage, so that
// a report survives a restart, and sent again on the next refresh until they succeed or fail five
// times.

import { readJson, removeKey, writeJson } from '../../stores/persist';
import { recordUninstall } from '../client/endpoints';

export const CLEANUP_QUEUE_KEY = 'orvane.installation-cleanup.v1';
const MAX_ATTEMPTS = 5;

export interface CleanupTarget {
  workspaceId: string;
  skillId: string;
  deviceId: string;
  instanceId: string;
  localPath: string;
}

export interface CleanupEntry extends CleanupTarget {
  ownerUserId: string | null;
  attempts: number;
}

const identity = (entry: CleanupTarget) => [entry.workspaceId, entry.skillId, entry.deviceId, entry.instanceId, entry.localPath].join('\u0000');

function isEntry(value: unknown): value is CleanupEntry {
  if (typeof value !== 'object' || value === null) return false;
  const raw = value as Record<string, unknown>;
  const texts = ['workspaceId', 'skillId', 'deviceId', 'instanceId', 'localPath'].every((key) => typeof raw[key] === 'string');
  return texts && typeof raw.attempts === 'number' && Number.isFinite(raw.attempts);
}

export function readCleanupQueue(): CleanupEntry[] {
  const stored = readJson(CLEANUP_QUEUE_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter(isEntry).map((entry) => ({
    workspaceId: entry.workspaceId,
    skillId: entry.skillId,
    deviceId: entry.deviceId,
    instanceId: entry.instanceId,
    localPath: entry.localPath,
    ownerUserId: typeof entry.ownerUserId === 'string' ? entry.ownerUserId : null,
    attempts: entry.attempts,
  }));
}

function writeQueue(entries: readonly CleanupEntry[]): void {
  if (entries.length === 0) removeKey(CLEANUP_QUEUE_KEY);
  else writeJson(CLEANUP_QUEUE_KEY, entries);
}

export function addCleanup(entry: CleanupTarget, ownerUserId: string | null): void {
  const queue = readCleanupQueue();
  if (queue.some((queued) => identity(queued) === identity(entry))) return;
  writeQueue([...queue, { ...pick(entry), ownerUserId, attempts: 0 }]);
}

export function removeCleanup(entry: CleanupTarget): void {
  const key = identity(entry);
  writeQueue(readCleanupQueue().filter((queued) => identity(queued) !== key));
}

export function bumpCleanup(entry: CleanupTarget): void {
  const key = identity(entry);
  const bumped = readCleanupQueue().map((queued) => (identity(queued) === key ? { ...queued, attempts: queued.attempts + 1 } : queued));
  writeQueue(bumped.filter((queued) => queued.attempts < MAX_ATTEMPTS));
}

const pick = (entry: CleanupTarget): CleanupTarget => ({
  workspaceId: entry.workspaceId,
  skillId: entry.skillId,
  deviceId: entry.deviceId,
  instanceId: entry.instanceId,
  localPath: entry.localPath,
});

// A queue run counts the failure against the entry; the first report after an uninstall does not.
export async function sendUninstallReport(entry: CleanupTarget, countFailure = true): Promise<boolean> {
  try {
    await recordUninstall(entry.workspaceId, entry.skillId, { deviceId: entry.deviceId, instanceId: entry.instanceId, localPath: entry.localPath });
    removeCleanup(entry);
    return true;
  } catch {
    if (countFailure) bumpCleanup(entry);
    return false;
  }
}

let running: Promise<void> | null = null;

async function drain(signedInUserId: string | null, visibleWorkspaceIds: readonly string[] | null): Promise<void> {
  for (const entry of readCleanupQueue()) {
    if (entry.ownerUserId !== null && entry.ownerUserId !== signedInUserId) continue;
    if (visibleWorkspaceIds !== null && !visibleWorkspaceIds.includes(entry.workspaceId)) continue;
    await sendUninstallReport(entry);
  }
}

// Entries of another user, or of a workspace this user no longer sees, wait for their owner.
export function runCleanupQueue(signedInUserId: string | null, visibleWorkspaceIds: readonly string[] | null): Promise<void> {
  if (running) return running;
  const run = drain(signedInUserId, visibleWorkspaceIds).finally(() => {
    if (running === run) running = null;
  });
  running = run;
  return run;
}
