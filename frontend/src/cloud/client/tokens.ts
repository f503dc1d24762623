// The page's tokens. The access token lives only here, in memory; the refresh token is kept by the
// back end and mirrored here once known. At most one load of the kept token and one refresh run at
// a time: every request that needs one waits for the same one.

import { loadRefreshToken } from '../../bridge';

export interface SessionUser {
  id: string;
  username?: string | null;
  email?: string | null;
  phone?: string | null;
  githubLogin?: string | null;
  avatarUrl?: string | null;
}

export interface Session {
  accessToken?: string;
  refreshToken?: string;
  expiresAt?: string;
  user: SessionUser;
}

interface TokenState {
  accessToken: string | null;
  accessExpiresAt: number | null;
  refreshToken: string | null;
  refreshTokenKnown: boolean;
  loading: Promise<string | null> | null;
}

export const tokens: TokenState = {
  accessToken: null,
  accessExpiresAt: null,
  refreshToken: null,
  refreshTokenKnown: false,
  loading: null,
};

export interface SessionHooks {
  onRefreshed(session: Session): void | Promise<void>;
  onSignedOut(): void;
}

let hooks: SessionHooks = { onRefreshed: () => undefined, onSignedOut: () => undefined };

export function setSessionHooks(next: SessionHooks): void {
  hooks = next;
}

export const sessionHooks = (): SessionHooks => hooks;

function parseExpiry(expiresAt: string | undefined): number | null {
  if (typeof expiresAt !== 'string') return null;
  const time = Date.parse(expiresAt);
  return Number.isNaN(time) ? null : time;
}

// Takes a session's tokens. A session without a `refreshToken` field leaves the kept one unknown:
// it is loaded from the back end when a refresh needs it.
export function takeSessionTokens(session: Session | null): void {
  if (!session) {
    clearTokens();
    return;
  }
  tokens.accessToken = typeof session.accessToken === 'string' && session.accessToken !== '' ? session.accessToken : null;
  tokens.accessExpiresAt = parseExpiry(session.expiresAt);
  if ('refreshToken' in session && session.refreshToken !== undefined) {
    tokens.refreshToken = typeof session.refreshToken === 'string' && session.refreshToken !== '' ? session.refreshToken : null;
    tokens.refreshTokenKnown = true;
  } else {
    tokens.refreshTokenKnown = tokens.refreshToken !== null;
  }
}

export function setKnownRefreshToken(token: string | null): void {
  tokens.refreshToken = token;
  tokens.refreshTokenKnown = true;
}

export function clearTokens(): void {
  tokens.accessToken = null;
  tokens.accessExpiresAt = null;
  tokens.refreshToken = null;
  tokens.refreshTokenKnown = true;
}

// Forgets what is known about the kept token, so the next need reads it from the back end again.
export function forgetRefreshToken(): void {
  tokens.refreshToken = null;
  tokens.refreshTokenKnown = false;
}

export function hasAnyToken(): boolean {
  return tokens.accessToken !== null || tokens.accessExpiresAt !== null || tokens.refreshToken !== null;
}

export async function currentRefreshToken(): Promise<string | null> {
  if (tokens.refreshTokenKnown) return tokens.refreshToken;
  if (!tokens.loading) {
    tokens.loading = loadRefreshToken()
      .then((token) => {
        const value = typeof token === 'string' && token !== '' ? token : null;
        if (!tokens.refreshTokenKnown) setKnownRefreshToken(value);
        return value;
      })
      .catch(() => null)
      .finally(() => {
        tokens.loading = null;
      });
  }
  return tokens.loading;
}

export function resetTokensForTests(): void {
  tokens.accessToken = null;
  tokens.accessExpiresAt = null;
  tokens.refreshToken = null;
  tokens.refreshTokenKnown = false;
  tokens.loading = null;
  hooks = { onRefreshed: () => undefined, onSignedOut: () => undefined };
}
