// Finishing a sign-in, joining the kept refresh token to a restored session, and signing out.

import { deleteRefreshToken, loadRefreshToken, setSignedInUserSource, storeRefreshToken } from '../../bridge';
import { currentWindowLabel } from '../../platform/windowLabel';
import { useNavigationStore } from '../../stores';
import { userDisplayName } from '../account/displayName';
import { revokeRefreshToken, updateUsernameRequest } from '../client/endpoints';
import type { Session } from '../client/records';
import { currentRefreshToken, setKnownRefreshToken, setSessionHooks, tokens } from '../client/tokens';
import { currentUserId, useAuthStore } from './authStore';

const ignore = () => undefined;

export async function completeSignIn(session: Session): Promise<Session> {
  const refreshToken = typeof session.refreshToken === 'string' && session.refreshToken !== '' ? session.refreshToken : null;
  if (refreshToken) await storeRefreshToken({ token: refreshToken });
  else await deleteRefreshToken();

  tokens.accessToken = session.accessToken || null;
  const expiry = session.expiresAt ? Date.parse(session.expiresAt) : NaN;
  tokens.accessExpiresAt = Number.isNaN(expiry) ? null : expiry;
  setKnownRefreshToken(refreshToken);

  let result = session;
  if (!session.user.username) {
    const name = userDisplayName(session.user);
    if (name !== '') {
      try {
        const user = await updateUsernameRequest(name);
        result = { ...session, user };
      } catch {
        /* the name can be set later from the settings page */
      }
    }
  }
  useAuthStore.getState().setSession(result);
  return result;
}

export async function restoreRefreshToken(): Promise<void> {
  const session = useAuthStore.getState().session;
  if (!session || session.refreshToken) return;
  try {
    const token = await currentRefreshToken();
    const now = useAuthStore.getState().session;
    if (!token || !now) return;
    if ((now.accessToken ?? null) !== (session.accessToken ?? null) || now.user.id !== session.user.id) return;
    useAuthStore.getState().setSession({ ...now, refreshToken: token });
  } catch {
    /* a later request loads it again */
  }
}

export function signOut(): void {
  const refreshToken = useAuthStore.getState().session?.refreshToken ?? tokens.refreshToken;
  // The other window may have rotated the token since this one last refreshed: the kept token is
  // then the live one, and it is revoked as well.
  if (refreshToken) revokeRefreshToken(refreshToken).catch(ignore);
  void (async () => {
    const kept = await loadRefreshToken().catch(() => null);
    await deleteRefreshToken().catch(ignore);
    if (kept && kept !== refreshToken) revokeRefreshToken(kept).catch(ignore);
  })();
  useAuthStore.getState().setSession(null);
  useNavigationStore.getState().navigate({ page: 'personal-skills' });
}

// The request layer tells the session about refreshes and about giving up. Only the main window
// removes the kept token: the quick-import window shares it and must not end the main one's session.
export function installSessionHooks(): void {
  setSessionHooks({
    async onRefreshed(session) {
      const token = typeof session.refreshToken === 'string' && session.refreshToken !== '' ? session.refreshToken : null;
      try {
        if (token) await storeRefreshToken({ token });
        else if ('refreshToken' in session && session.refreshToken !== undefined) await deleteRefreshToken();
      } catch {
        /* the token in memory still works for this run */
      }
      useAuthStore.getState().setSession({ ...session, refreshToken: token ?? undefined });
    },
    onSignedOut() {
      if (currentWindowLabel() === 'main') deleteRefreshToken().catch(ignore);
      useAuthStore.getState().setSession(null);
    },
  });
  setSignedInUserSource(currentUserId);
}

installSessionHooks();
