// One workspace's catalogue for a space page: the cached list paints at once, a refresh replaces
// it, and only the newest refresh may write (switching spaces quickly never shows the previous
// space's answer).

import { useCallback, useEffect, useRef, useState } from 'react';
import type { CatalogEntry } from '../../cloud';
import { catalogCache as sharedCache, type CatalogCache } from './catalogCache';

export interface SpaceRecords {
  records: CatalogEntry[];
  loading: boolean;
  error: string | null;
  refresh: () => Promise<void>;
}

interface State {
  key: string | null;
  records: CatalogEntry[];
  loading: boolean;
  error: string | null;
}

const NO_RECORDS: CatalogEntry[] = [];

// Another window (the quick-import window) may add skills to a space: the pages showing that space
// reload it when told.
const changeListeners = new Set<(workspaceId: string) => void>();
export function notifySpaceChanged(workspaceId: string): void {
  for (const listener of changeListeners) listener(workspaceId);
}
const LOAD_FAILED = 'Unable to load personal Skills';

export function useSpaceRecords(
  owner: string | null | undefined,
  workspace: string | null | undefined,
  cache: CatalogCache = sharedCache,
): SpaceRecords {
  const key = owner && workspace ? `${owner}\u0000${workspace}` : null;
  const fresh = (): State => ({ key, records: cache.cached(owner, workspace) ?? NO_RECORDS, loading: key !== null, error: null });
  const [state, setState] = useState<State>(fresh);
  // A change of user or workspace shows that pair's cached list (or nothing) before painting.
  if (state.key !== key) setState(fresh());
  const ticket = useRef(0);

  const run = useCallback(
    async (mine: number) => {
      if (!owner || !workspace) return;
      try {
        const answer = await cache.load(owner, workspace);
        if (mine === ticket.current) setState((s) => ({ ...s, records: answer, error: null, loading: false }));
      } catch (failure) {
        const message = failure instanceof Error && failure.message !== '' ? failure.message : LOAD_FAILED;
        if (mine === ticket.current) setState((s) => ({ ...s, error: message, loading: false }));
      }
    },
    [owner, workspace, cache],
  );

  const refresh = useCallback(async () => {
    const mine = ++ticket.current;
    if (!owner || !workspace) return;
    setState((s) => ({ ...s, loading: true }));
    await run(mine);
  }, [owner, workspace, run]);

  useEffect(() => {
    const mine = ++ticket.current;
    void run(mine);
  }, [run]);

  useEffect(() => {
    if (!workspace) return;
    const listener = (changed: string) => {
      if (changed === workspace) void refresh();
    };
    changeListeners.add(listener);
    return () => {
      changeListeners.delete(listener);
    };
  }, [workspace, refresh]);

  return { records: state.records, loading: state.loading, error: state.error, refresh };
}
