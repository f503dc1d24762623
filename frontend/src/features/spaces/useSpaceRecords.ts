// One workspace's catalogue for a space page: the cached list paints at once, a refresh replaces
// it, and only the newest refresh may write (switching spaces quickly never shows the previous
// space's answer).

import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { CatalogEntry } from '../../cloud';
import { catalogCache as sharedCache, type CatalogCache } from './catalogCache';

export interface SpaceRecords {
  records: CatalogEntry[];
  loading: boolean;
  error: string | null;
  refresh: () => Promise<void>;
}

const NO_RECORDS: CatalogEntry[] = [];
const LOAD_FAILED = 'Unable to load personal Skills';

export function useSpaceRecords(owner: string | null | undefined, workspace: string | null | undefined, cache: CatalogCache = sharedCache): SpaceRecords {
  const [records, setRecords] = useState<CatalogEntry[]>(() => cache.cached(owner, workspace) ?? NO_RECORDS);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ticket = useRef(0);

  const refresh = useCallback(async () => {
    const mine = ++ticket.current;
    if (!owner || !workspace) {
      setRecords(NO_RECORDS);
      setError(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    try {
      const answer = await cache.load(owner, workspace);
      if (mine === ticket.current) {
        setRecords(answer);
        setError(null);
      }
    } catch (failure) {
      if (mine === ticket.current) setError(failure instanceof Error && failure.message !== '' ? failure.message : LOAD_FAILED);
    } finally {
      if (mine === ticket.current) setLoading(false);
    }
  }, [owner, workspace, cache]);

  useLayoutEffect(() => {
    ticket.current += 1;
    if (!owner || !workspace) {
      setRecords(NO_RECORDS);
      setError(null);
      setLoading(false);
      return;
    }
    setRecords(cache.cached(owner, workspace) ?? NO_RECORDS);
    setError(null);
    void refresh();
  }, [owner, workspace, cache, refresh]);

  return { records, loading, error, refresh };
}
