// The signed-in session. Persisted under "orvane-auth" without any token: the user and the expiry
// survive a restart, the refresh token stays with the back end, the access token in memory.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { isRecord, persistedStorage } from '../../stores/persist';
import type { Session } from '../client/records';
import { takeSessionTokens } from '../client/tokens';

export const AUTH_KEY = 'orvane-auth';
const AUTH_VERSION = 2;

export interface AuthState {
  session: Session | null;
  setSession(session: Session | null): void;
}

type Persisted = { session: Session | null };

function withoutTokens(session: Session | null): Session | null {
  if (!session) return null;
  const rest = { ...session };
  delete rest.accessToken;
  delete rest.refreshToken;
  return rest;
}

function storedSession(value: unknown): Session | null {
  if (!isRecord(value) || !isRecord(value.session)) return null;
  const session = value.session;
  if (!isRecord(session.user) || typeof session.user.id !== 'string') return null;
  return session as unknown as Session;
}

export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      session: null,
      setSession(session) {
        takeSessionTokens(session);
        set({ session });
      },
    }),
    {
      name: AUTH_KEY,
      version: AUTH_VERSION,
      storage: persistedStorage<Persisted>(),
      partialize: (state) => ({ session: withoutTokens(state.session) }),
      migrate(persisted) {
        const session = storedSession(persisted);
        if (!session) return { session: null };
        const rest = { ...session };
        delete rest.refreshToken;
        return { session: rest };
      },
      merge(persisted, current) {
        const session = storedSession(persisted);
        // An older record may still carry an access token: it is used until it expires, and the
        // next write leaves it out.
        if (session) takeSessionTokens({ ...session, refreshToken: undefined });
        return { ...current, session };
      },
    },
  ),
);

export const currentSession = (): Session | null => useAuthStore.getState().session;
export const currentUserId = (): string | null => useAuthStore.getState().session?.user.id ?? null;
