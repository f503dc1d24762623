// The image URL of a skill's icon: the cached one at once, then the resolved one. A failed
// resolution keeps the image already shown.

import { useEffect, useMemo, useState } from 'react';
import { cachedIconUrl, chooseIcon, resolveIconUrl, type IconCandidate } from './media';

export function useSkillIcon(candidates: readonly IconCandidate[], reloadToken = 0): string | null {
  const chosen = chooseIcon(candidates);
  const key = [chosen.reference, chosen.declaredIconPath, chosen.rootPath, chosen.workspaceId, chosen.skillId].join('|');
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const stable = useMemo(() => chosen, [key]);
  const [state, setState] = useState<{ key: string; url: string | null }>(() => ({ key, url: cachedIconUrl(stable) }));
  const shown = state.key === key ? state.url : cachedIconUrl(stable);

  useEffect(() => {
    let live = true;
    if (!stable.reference && !stable.declaredIconPath) return;
    void resolveIconUrl(stable).then((url) => {
      if (live && url) setState({ key, url });
    });
    return () => {
      live = false;
    };
  }, [key, stable, reloadToken]);

  return shown;
}
