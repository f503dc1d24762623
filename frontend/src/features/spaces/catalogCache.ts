// The last answered catalogue of every (user, workspace) pair, one request per pair at a time,
// and the short-delay prefetch that the sidebar starts when the pointer rests on a space.

import { cloudApi, type CatalogEntry } from '../../cloud';

export const PREFETCH_DELAY_MS = 120;

type Loader = (workspaceId: string) => Promise<CatalogEntry[]>;

export interface CatalogCache {
  cached(owner: string | null | undefined, workspace: string | null | undefined): CatalogEntry[] | null;
  load(owner: string, workspace: string): Promise<CatalogEntry[]>;
  schedulePrefetch(owner: string | null | undefined, workspace: string | null | undefined): void;
  cancelPrefetch(owner: string | null | undefined, workspace: string | null | undefined): void;
}

const keyOf = (owner: string, workspace: string) => `${owner}\u0000${workspace}`;

const textOfEntry = new WeakMap<CatalogEntry, string>();
function textOf(entry: CatalogEntry): string {
  let text = textOfEntry.get(entry);
  if (text === undefined) {
    text = JSON.stringify(entry);
    textOfEntry.set(entry, text);
  }
  return text;
}

// A newer answer keeps the objects of the entries that did not change, and the whole previous list
// when nothing changed: a refresh that brings the same catalogue then draws no card again and
// computes nothing again that was derived from the list.
export function keepUnchanged(previous: readonly CatalogEntry[] | undefined, answer: CatalogEntry[]): CatalogEntry[] {
  if (!previous) return answer;
  const before = new Map(previous.map((entry) => [entry.skill.id, entry]));
  let same = previous.length === answer.length;
  const merged = answer.map((entry, index) => {
    const old = before.get(entry.skill.id);
    const kept = old && textOf(old) === textOf(entry) ? old : entry;
    if (kept !== previous[index]) same = false;
    return kept;
  });
  return same ? (previous as CatalogEntry[]) : merged;
}

export function createCatalogCache(loader: Loader = (id) => cloudApi.getSkillCatalog(id)): CatalogCache {
  const results = new Map<string, CatalogEntry[]>();
  const inFlight = new Map<string, Promise<CatalogEntry[]>>();
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  function load(owner: string, workspace: string): Promise<CatalogEntry[]> {
    const key = keyOf(owner, workspace);
    const pending = inFlight.get(key);
    if (pending) return pending;
    const request = loader(workspace).then((entries) => {
      const kept = keepUnchanged(results.get(key), entries);
      results.set(key, kept);
      return kept;
    });
    inFlight.set(key, request);
    const settle = () => {
      if (inFlight.get(key) === request) inFlight.delete(key);
    };
    request.then(settle, settle);
    return request;
  }

  return {
    cached(owner, workspace) {
      if (!owner || !workspace) return null;
      return results.get(keyOf(owner, workspace)) ?? null;
    },
    load,
    schedulePrefetch(owner, workspace) {
      if (!owner || !workspace) return;
      const key = keyOf(owner, workspace);
      if (results.has(key) || inFlight.has(key) || timers.has(key)) return;
      timers.set(
        key,
        setTimeout(() => {
          timers.delete(key);
          // A prefetch only warms the cache: its failure shows nowhere.
          load(owner, workspace).catch(() => undefined);
        }, PREFETCH_DELAY_MS),
      );
    },
    cancelPrefetch(owner, workspace) {
      if (!owner || !workspace) return;
      const key = keyOf(owner, workspace);
      const timer = timers.get(key);
      if (timer === undefined) return;
      clearTimeout(timer);
      timers.delete(key);
    },
  };
}

// The one cache of the window, kept for the life of the page.
export const catalogCache = createCatalogCache();
