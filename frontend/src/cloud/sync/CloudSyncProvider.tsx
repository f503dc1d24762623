// Keeps the signed-in user's library attributions and the service current while the main window
// is open: the sync index, observed cloud versions, the refresh on return, deployment intents at
// sign-in, queued uninstall reports, the reclaim of local copies, the device heartbeat, the agent
// report and telemetry.

import { createContext, useContext, useEffect, useMemo, useRef, type ReactNode } from 'react';
import { reconcileDeploymentIntents, refreshLibraryIdentityIndex } from '../../bridge';
import { useDetectedAgentsStore, useSkillsStore, useWorkspaceStore, visibleWorkspaceIds } from '../../stores';
import { useAgentToolReport, useDeviceHeartbeat } from '../devices/devices';
import { useAuthStore } from '../session/authStore';
import { useWorkspaces } from '../workspaces/useWorkspaces';
import { startErrorPromptFlush } from '../telemetry/errorPrompts';
import { featureUsageQueue } from '../telemetry/queue';
import { runCleanupQueue } from './cleanupQueue';
import { CloudReclaimDialog } from './CloudReclaimDialog';
import { useCloudReclaim } from './useCloudReclaim';
import { PERIODIC_REFRESH_MS, createObserver, createReturnRefresher, useSyncIndex, type SyncIndexState } from './syncIndex';

const SyncIndexContext = createContext<SyncIndexState | null>(null);

export const useCloudSyncIndex = () => useContext(SyncIndexContext);

function backgroundChores(ownerUserId: string) {
  void refreshLibraryIdentityIndex({ ownerUserId }).catch(() => undefined);
  void runCleanupQueue(ownerUserId, visibleWorkspaceIds(ownerUserId)).catch(() => undefined);
}

export function CloudSyncProvider({ children }: { children: ReactNode }) {
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const agents = useDetectedAgentsStore((state) => state.detectedAgents);
  const workspaceState = useWorkspaceStore();
  const workspaces = useMemo(
    () => (userId && workspaceState.ownerUserId === userId ? workspaceState.workspaces : []),
    [userId, workspaceState.ownerUserId, workspaceState.workspaces],
  );
  const workspaceIds = useMemo(() => workspaces.map((w) => w.id).sort(), [workspaces]);
  const workspaceKey = workspaceIds.join('\u0000');
  const syncIndex = useSyncIndex(userId, workspaceIds);
  const libraryViews = useSkillsStore((state) => state.libraryViews);
  const reclaim = useCloudReclaim(userId, workspaces, syncIndex.items, syncIndex.ready, (owner) => {
    void useSkillsStore.getState().refreshLibraryViews(owner);
    void refreshLibraryIdentityIndex({ ownerUserId: owner }).catch(() => undefined);
  });

  // The workspace list is loaded at sign-in; the poll of the start-up wiring keeps it fresh.
  useWorkspaces(userId);
  useDeviceHeartbeat(userId);
  useAgentToolReport(userId, agents);
  useEffect(() => {
    startErrorPromptFlush();
    featureUsageQueue.startAutoFlush();
  }, []);

  // New cloud versions reach the back end, which moves the status words.
  const observer = useMemo(() => createObserver((owner) => useSkillsStore.getState().refreshLibraryViews(owner)), []);
  useEffect(() => {
    if (!userId || !syncIndex.ready || libraryViews.length === 0) return;
    void observer(userId, libraryViews, syncIndex.items);
  }, [observer, userId, syncIndex.ready, syncIndex.items, libraryViews]);

  useEffect(() => {
    if (userId && syncIndex.ready) backgroundChores(userId);
  }, [userId, syncIndex.ready]);

  // A changed list of workspaces changes what the library may show.
  const firstWorkspaceKey = useRef(true);
  useEffect(() => {
    if (firstWorkspaceKey.current) {
      firstWorkspaceKey.current = false;
      return;
    }
    if (userId && workspaceKey !== '') void useSkillsStore.getState().refreshLibraryViews(userId);
  }, [userId, workspaceKey]);

  useEffect(() => {
    if (!userId) return;
    void reconcileDeploymentIntents({ ownerUserId: userId })
      .then((outcome) => {
        if (outcome.restored > 0) return useSkillsStore.getState().refreshLibraryViews(userId);
      })
      .catch(() => undefined);
  }, [userId]);

  const refreshIndex = syncIndex.refresh;
  const rescanClaims = reclaim.syncNow;
  useEffect(() => {
    if (!userId) return;
    const refresher = createReturnRefresher(async () => {
      await refreshIndex();
      await useSkillsStore.getState().refreshLibraryViews(userId);
      backgroundChores(userId);
      rescanClaims();
    });
    refresher.arm();
    const hidden = () => document.visibilityState === 'hidden';
    const onReturn = () => void refresher.onReturn(hidden());
    const timer = setInterval(() => void refresher.onPeriodic(hidden()), PERIODIC_REFRESH_MS);
    window.addEventListener('focus', onReturn);
    document.addEventListener('visibilitychange', onReturn);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onReturn);
      document.removeEventListener('visibilitychange', onReturn);
    };
  }, [userId, workspaceKey, refreshIndex, rescanClaims]);

  return (
    <SyncIndexContext.Provider value={syncIndex}>
      {children}
      <CloudReclaimDialog reclaim={reclaim} />
    </SyncIndexContext.Provider>
  );
}
