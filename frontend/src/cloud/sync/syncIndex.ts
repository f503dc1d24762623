// The sync index of the signed-in user's workspaces, the light cloud records built from it, and
// the observation of new cloud versions that it feeds to the back end.

import { useCallback, useEffect, useRef, useState } from 'react';
import { observeLibraryCloudVersions, type LibraryCloudObservation, type LibrarySkillListItem } from '../../bridge';
import { getSyncIndex } from '../client/endpoints';
import type { CloudSkill, CloudVersion, SyncIndexEntry } from '../client/records';

export type SyncIndexItem = SyncIndexEntry & { workspaceId: string };

export interface SyncIndexState {
  scopeKey: string;
  items: SyncIndexItem[];
  ready: boolean;
  refresh: () => Promise<void>;
}

export const SIGNED_OUT_SCOPE = 'signed-out';

export function syncScopeKey(ownerUserId: string | null, workspaceIds: readonly string[]): string {
  if (!ownerUserId) return SIGNED_OUT_SCOPE;
  return [ownerUserId, ...[...workspaceIds].sort()].join('\u0000');
}

export function useSyncIndex(ownerUserId: string | null, workspaceIds: readonly string[]): SyncIndexState {
  const scopeKey = syncScopeKey(ownerUserId, workspaceIds);
  const [loaded, setLoaded] = useState<{ scopeKey: string; items: SyncIndexItem[]; ready: boolean }>({
    scopeKey: SIGNED_OUT_SCOPE,
    items: [],
    ready: false,
  });
  const ticket = useRef(0);

  const load = useCallback(async () => {
    const mine = ++ticket.current;
    const ids = scopeKey === SIGNED_OUT_SCOPE ? [] : scopeKey.split('\u0000').slice(1);
    if (ids.length === 0) {
      setLoaded({ scopeKey, items: [], ready: false });
      return;
    }
    const answers = await Promise.allSettled(ids.map((id) => getSyncIndex(id)));
    if (mine !== ticket.current) return;
    const items = answers.flatMap((answer, index) =>
      answer.status === 'fulfilled' ? answer.value.map((item) => ({ ...item, workspaceId: ids[index]! })) : [],
    );
    setLoaded({ scopeKey, items, ready: answers.every((answer) => answer.status === 'fulfilled') });
  }, [scopeKey]);

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the index follows the signed-in scope
    void load();
  }, [load]);

  const current = loaded.scopeKey === scopeKey;
  return { scopeKey, items: current ? loaded.items : [], ready: current && loaded.ready, refresh: load };
}

export function lightCloudSkill(item: SyncIndexItem): CloudSkill {
  return {
    id: item.skillId,
    workspaceId: item.workspaceId,
    createdByUserId: '',
    name: item.name,
    slug: item.slug,
    description: item.description,
    visibility: 'private',
    latestVersionId: item.latestVersionId,
    lifecycleStatus: 'active',
    deprecationReason: null,
    replacementSkillId: null,
    icon: item.icon,
    cover: item.cover ?? null,
    displayStyle: item.displayStyle ?? (item.cover ? 'cover' : 'icon'),
    iconTone: null,
    tags: item.tags,
    sourceKind: null,
    sourceKey: null,
    sourceUrl: null,
    sourceMeta: {},
    importChannel: null,
    updatedAt: '',
  };
}

export function lightLatestVersion(item: SyncIndexItem): CloudVersion | null {
  if (!item.latestVersionId) return null;
  return {
    id: item.latestVersionId,
    skillId: item.skillId,
    versionNo: item.latestVersionNo ?? 0,
    baseVersionId: null,
    contentHash: item.latestContentHash ?? '',
    manifest: { rootPath: '', contentHash: item.latestContentHash ?? '', totalSize: 0, files: [], declaredIcon: null },
    releaseNotes: null,
    createdByUserId: '',
    createdByDisplayName: null,
    moderationStatus: null,
    remoteMode: null,
    createdAt: '',
  };
}

// The attributions whose latest cloud version moved on since the back end last heard of it.
export function pendingObservations(views: readonly LibrarySkillListItem[], items: readonly SyncIndexItem[]): LibraryCloudObservation[] {
  const latest = new Map(items.flatMap((item) => (item.latestVersionId ? [[item.skillId, lightLatestVersion(item)!] as const] : [])));
  return views.flatMap((view) => {
    const attribution = view.attribution;
    const version = attribution ? latest.get(attribution.cloudSkillId) : undefined;
    if (!attribution || !version) return [];
    if (version.id === attribution.latestCloudVersion && version.contentHash === attribution.latestCloudHash) return [];
    return [{ cloudSkillId: attribution.cloudSkillId, latestVersion: version.id, latestHash: version.contentHash }];
  });
}

export const observationKey = (ownerUserId: string, observations: readonly LibraryCloudObservation[]) =>
  [ownerUserId, ...observations.map((o) => `${o.cloudSkillId}:${o.latestVersion}`).sort()].join('\u0000');

// Sends each distinct set of observations once; a failed send is forgotten so the next change retries.
export function createObserver(refreshViews: (ownerUserId: string) => Promise<void>) {
  let lastKey: string | null = null;
  return async function observe(ownerUserId: string, views: readonly LibrarySkillListItem[], items: readonly SyncIndexItem[]) {
    const observations = pendingObservations(views, items);
    if (observations.length === 0) return;
    const key = observationKey(ownerUserId, observations);
    if (key === lastKey) return;
    lastKey = key;
    try {
      await observeLibraryCloudVersions({ observations });
      await refreshViews(ownerUserId);
    } catch {
      if (lastKey === key) lastKey = null;
    }
  };
}

export const RETURN_MIN_GAP_MS = 300000;
export const PERIODIC_REFRESH_MS = 900000;

// Refreshes when the user comes back to the window after a while, at most one at a time.
export function createReturnRefresher(refresh: () => Promise<void>, now: () => number = Date.now) {
  let last = now();
  let running = false;
  const run = async () => {
    if (running) return;
    running = true;
    last = now();
    try {
      await refresh();
    } catch {
      /* the next trigger tries again */
    } finally {
      running = false;
    }
  };
  return {
    arm: () => {
      last = now();
    },
    onReturn: (hidden: boolean) => {
      if (hidden || running || now() - last < RETURN_MIN_GAP_MS) return Promise.resolve();
      return run();
    },
    onPeriodic: (hidden: boolean) => (hidden ? Promise.resolve() : run()),
  };
}
