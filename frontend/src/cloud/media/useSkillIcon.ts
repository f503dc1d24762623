// The image URL of a skill's icon: the cached one at once, then the resolved one. A failed
// resolution keeps the image already shown.

import { useEffect, useMemo, useState } from 'react';
import { cachedIconUrl, chooseIcon, initialCover, parseReference, resolveCover, resolveIconUrl, type CoverState, type IconCandidate } from './media';

export function useSkillIcon(candidates: readonly IconCandidate[], reloadToken = 0): string | null {
  const chosen = chooseIcon(candidates);
  const parsed = parseReference(chosen.reference);
  const filePath = parsed?.kind === 'compatibility' ? parsed.value : chosen.declaredIconPath;
  const fileHash = chosen.manifest?.files.find((file) => file.path === filePath)?.blobHash ?? '';
  const key = [chosen.reference, chosen.declaredIconPath, fileHash, chosen.rootPath, chosen.workspaceId, chosen.skillId].join('|');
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

// A cover's image and whether it is ready, pending or failed. A reference that is neither staged
// nor in the cloud is ready with no image at once.
export function useCover(reference: string | null | undefined, workspaceId: string | null, skillId: string | null): CoverState {
  const key = [reference ?? '', workspaceId ?? '', skillId ?? ''].join('|');
  const [state, setState] = useState<{ key: string; cover: CoverState }>(() => ({ key, cover: initialCover(reference, workspaceId, skillId) }));
  const shown = state.key === key ? state.cover : initialCover(reference, workspaceId, skillId);

  useEffect(() => {
    const kind = parseReference(reference)?.kind;
    if (kind !== 'local' && kind !== 'blob') return;
    let live = true;
    resolveCover(reference, workspaceId, skillId)
      .then((url) => live && setState({ key, cover: url ? { url, status: 'ready' } : { url: null, status: 'failed' } }))
      .catch(() => live && setState({ key, cover: { url: null, status: 'failed' } }));
    return () => {
      live = false;
    };
  }, [key, reference, workspaceId, skillId]);

  return shown;
}
