// The cloud catalogues of the user's spaces, one request per space, as the device page compares its
// library skills with them. An answer for another user or another set of spaces is dropped.

import { useCallback, useEffect, useRef, useState } from 'react';
import { cloudApi, type CatalogEntry } from '../../cloud';

export interface Catalogue {
  key: string;
  entries: CatalogEntry[];
  ready: boolean;
}

export function useCatalogue(
  userId: string | null,
  workspaceIds: string[],
  reload: number,
): Catalogue & { replaceIcon: (skillId: string, icon: string) => void } {
  const key = userId && workspaceIds.length > 0 ? [userId, ...[...workspaceIds].sort()].join('\u0000') : 'signed-out';
  const [state, setState] = useState<Catalogue>({ key: 'signed-out', entries: [], ready: false });
  const ticket = useRef(0);
  useEffect(() => {
    const mine = ++ticket.current;
    if (key === 'signed-out') return;
    const ids = key.split('\u0000').slice(1);
    void Promise.allSettled(ids.map((id) => cloudApi.getSkillCatalog(id))).then((answers) => {
      if (mine !== ticket.current) return;
      const entries = answers.flatMap((answer) => (answer.status === 'fulfilled' ? answer.value : []));
      setState({ key, entries, ready: answers.every((answer) => answer.status === 'fulfilled') });
    });
  }, [key, reload]);
  // A new icon shows at once, while the catalogue is still the one of this user and these spaces.
  const replaceIcon = useCallback(
    (skillId: string, icon: string) =>
      setState((current) =>
        current.key !== key
          ? current
          : {
              ...current,
              entries: current.entries.map((entry) => (entry.skill.id === skillId ? { ...entry, skill: { ...entry.skill, icon } } : entry)),
            },
      ),
    [key],
  );
  return { ...(state.key === key ? state : { key, entries: [], ready: false }), replaceIcon };
}
