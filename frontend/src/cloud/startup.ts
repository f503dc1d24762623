// The cloud side of the main window's start-up: restore the kept refresh token, keep the runtime
// configuration fresh and poll the workspace list. The heartbeat, the agent report and the
// telemetry flushes run in the cloud sync provider.

import { useEffect, useRef, useSyncExternalStore } from 'react';
import { fetchRuntimeConfig, getRuntimeConfig, getRuntimeConfigVersion, subscribeRuntimeConfig } from './client/runtimeConfig';
import { useAuthStore } from './session/authStore';
import { restoreRefreshToken } from './session/session';
import { useWorkspacePolling } from './workspaces/useWorkspaces';

const CONFIG_REFRESH_MS = 60000;
const FOCUS_MIN_GAP_MS = 60000;

let configFetch: Promise<boolean> | null = null;
function refreshRuntimeConfig(): Promise<boolean> {
  configFetch ??= fetchRuntimeConfig().finally(() => {
    configFetch = null;
  });
  return configFetch;
}

export function useRuntimeConfigRefresh(): void {
  const lastFocusFetch = useRef(0);
  useEffect(() => {
    void refreshRuntimeConfig();
    const timer = setInterval(() => void refreshRuntimeConfig(), CONFIG_REFRESH_MS);
    const onFocus = () => {
      const now = Date.now();
      if (now - lastFocusFetch.current < FOCUS_MIN_GAP_MS) return;
      lastFocusFetch.current = now;
      void refreshRuntimeConfig();
    };
    window.addEventListener('focus', onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, []);
  // A change of the configuration re-renders the caller.
  useSyncExternalStore(subscribeRuntimeConfig, () => `${getRuntimeConfigVersion()}:${JSON.stringify(getRuntimeConfig())}`);
}

export function useRefreshTokenRestore(): void {
  const session = useAuthStore((state) => state.session);
  useEffect(() => {
    if (session && !session.refreshToken) void restoreRefreshToken();
  }, [session]);
}

export function useCloudStartup(): void {
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  useRefreshTokenRestore();
  useRuntimeConfigRefresh();
  useWorkspacePolling(userId);
}
