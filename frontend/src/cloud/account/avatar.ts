// How a user's avatar is shown: an uploaded image fetched once per user and reference, a preset
// offered by the service, an outside address, or a placeholder drawn from the user id.

import { useEffect, useState } from 'react';
import { getUserAvatar, updateAvatarRequest, updateUsernameRequest, uploadImageBlob } from '../client/endpoints';
import type { SessionUser } from '../client/records';
import { useAuthStore } from '../session/authStore';
import { prepareAvatarImage } from './prepareImage';
import { findSystemAsset } from './systemAssets';
import { ObjectUrlCache } from '../media/objectUrlCache';
import { defaultUserAvatar } from '../../ui/placeholderAvatar';

const cache = new ObjectUrlCache();
const cacheKey = (userId: string, reference: string) => `${userId}\n${reference}`;

export function rememberUserAvatar(userId: string, reference: string, address: string): void {
  cache.set(cacheKey(userId, reference), address);
}

function loadUserAvatar(userId: string, reference: string): Promise<string> {
  return cache.load(cacheKey(userId, reference), () => getUserAvatar(userId));
}

export { defaultUserAvatar };

export interface UserAvatar {
  url: string;
  customUrl: string | null;
}

function immediate(reference: string | null | undefined, userId: string | null | undefined, override: string | null | undefined): UserAvatar {
  if (override) return { url: override, customUrl: override };
  if (reference && /^https?:\/\//i.test(reference)) return { url: reference, customUrl: null };
  if (reference && reference.startsWith('blob:') && userId) {
    const cached = cache.get(cacheKey(userId, reference));
    if (cached) return { url: cached, customUrl: cached };
  }
  return { url: defaultUserAvatar(userId), customUrl: null };
}

export function useUserAvatar(reference: string | null | undefined, userId: string | null | undefined, override?: string | null): UserAvatar {
  const [loaded, setLoaded] = useState<{ key: string; avatar: UserAvatar } | null>(null);
  const key = `${reference ?? ''}\n${userId ?? ''}\n${override ?? ''}`;

  useEffect(() => {
    if (override || !reference || /^https?:\/\//i.test(reference) || reference.startsWith('local:')) return;
    let live = true;
    const take = (address: string) => live && setLoaded({ key, avatar: { url: address, customUrl: address } });
    if (reference.startsWith('blob:')) {
      if (userId) loadUserAvatar(userId, reference).then(take, () => undefined);
    } else {
      findSystemAsset('user_avatar', reference).then(
        (asset) => asset && take(asset.url),
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [key, override, reference, userId]);

  return loaded && loaded.key === key ? loaded.avatar : immediate(reference, userId, override);
}

function replaceUser(user: SessionUser): void {
  const session = useAuthStore.getState().session;
  if (session) useAuthStore.getState().setSession({ ...session, user });
}

export async function chooseAvatar(reference: string, address?: string): Promise<void> {
  const session = useAuthStore.getState().session;
  if (!session || reference === '') return;
  if (address) rememberUserAvatar(session.user.id, reference, address);
  replaceUser(await updateAvatarRequest(reference));
}

export async function updateUsername(name: string): Promise<SessionUser> {
  const user = await updateUsernameRequest(name);
  replaceUser(user);
  return user;
}

// Prepares, uploads and sets a custom avatar; gives the address of the prepared image at once.
export async function uploadAvatar(file: File): Promise<string> {
  const bytes = await prepareAvatarImage(file);
  const hash = await uploadImageBlob(bytes);
  const reference = `blob:${hash}`;
  const preview = URL.createObjectURL(new Blob([bytes], { type: 'image/webp' }));
  const session = useAuthStore.getState().session;
  if (session) {
    rememberUserAvatar(session.user.id, reference, preview);
    replaceUser(await updateAvatarRequest(reference));
  }
  return preview;
}
