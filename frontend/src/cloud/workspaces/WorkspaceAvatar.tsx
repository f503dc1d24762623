// A space's avatar: its uploaded image, fetched once per address with the user's token and kept
// for the life of the page; else the personal-space image for a personal space; else the first
// letter of its name on the colour of its id.

import { useEffect, useState } from 'react';
import { avatarLetter, placeholderColor } from '../../ui/placeholderAvatar';
import { getWorkspaceAvatar } from '../client/endpoints';
import { ObjectUrlCache } from '../media/objectUrlCache';
import personalSpaceImage from './assets/personal-space.svg';
import creatorBadgeImage from './assets/creator-badge.svg';

export { personalSpaceImage, creatorBadgeImage };

export interface AvatarWorkspace {
  id: string;
  name: string;
  workspaceType?: string;
  avatarUrl?: string | null;
}

const failed = new Set<string>();
const loaded = new ObjectUrlCache({
  has: (address) => failed.has(address),
  add: (address) => failed.add(address),
  error: () => new Error('avatar unavailable'),
});

export function loadWorkspaceAvatar(avatarUrl: string): Promise<string> {
  return loaded.load(avatarUrl, () => getWorkspaceAvatar(avatarUrl));
}

export function resetWorkspaceAvatarsForTests(): void {
  loaded.clear();
  failed.clear();
}

// The loaded image of a space's own avatar, or null while there is none (yet).
export function useWorkspaceAvatarImage(avatarUrl: string | null | undefined): string | null {
  const [shown, setShown] = useState<{ key: string; url: string } | null>(null);
  useEffect(() => {
    if (!avatarUrl || loaded.get(avatarUrl)) return;
    let live = true;
    loadWorkspaceAvatar(avatarUrl).then(
      (url) => live && setShown({ key: avatarUrl, url }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [avatarUrl]);
  if (!avatarUrl) return null;
  return loaded.get(avatarUrl) ?? (shown?.key === avatarUrl ? shown.url : null);
}

export function WorkspaceAvatar({ workspace, className }: { workspace: AvatarWorkspace; className?: string }) {
  const image = useWorkspaceAvatarImage(workspace.avatarUrl);
  const classes = ['workspace-avatar', className].filter(Boolean).join(' ');
  if (image) return <img className={classes} src={image} alt="" aria-hidden="true" />;
  if (workspace.workspaceType === 'personal') return <img className={classes} src={personalSpaceImage} alt="" aria-hidden="true" />;
  return (
    <span
      className={`${classes} workspace-avatar--letter`}
      style={{ background: placeholderColor(workspace.id || workspace.name) }}
      aria-hidden="true"
    >
      {avatarLetter(workspace.name)}
    </span>
  );
}
