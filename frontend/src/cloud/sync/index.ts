// Background synchronisation of the library's cloud attributions for the signed-in user.

export { CloudSyncProvider, useCloudSyncIndex } from './CloudSyncProvider';
export { useSyncIndex, lightCloudSkill, lightLatestVersion, type SyncIndexItem, type SyncIndexState } from './syncIndex';
export { addCleanup, removeCleanup, bumpCleanup, runCleanupQueue, readCleanupQueue, type CleanupEntry } from './cleanupQueue';
