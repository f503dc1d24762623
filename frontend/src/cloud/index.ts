// The cloud service's client and what every page shares on top of it: the session, error
// reporting, the account menu and workspace dialogs.

export { loadStoredRuntimeConfig, getRuntimeConfig, subscribeRuntimeConfig, fetchRuntimeConfig } from './client/runtimeConfig';
export { cloudFetch, cloudJson, cloudRequest, CloudApiError, UpgradeRequiredApiError, isUpgradeRequiredError } from './client/request';
export * as cloudApi from './client/endpoints';
export type * from './client/records';
export { productWebOrigin } from './client/origin';
export { useAuthStore, currentSession } from './session/authStore';
export { completeSignIn, restoreRefreshToken, signOut } from './session/session';
export { SignInDialog } from './session/SignInDialog';
export { SignInForm } from './session/SignInForm';
export { useErrorPrompt, type ShowErrorPrompt } from './errors/useErrorPrompt';
export { ErrorReportDialog } from './errors/ErrorReportDialog';
export { recordClientError, recordRequestEvent, diagnosticsSummaryText } from './errors/events';
export { recordErrorPrompt, startErrorPromptFlush } from './telemetry/errorPrompts';
export { featureUsageQueue, errorPromptQueue } from './telemetry/queue';
export { beginFeatureUsage, markFeatureUsageOutcome, finishFeatureUsage } from './telemetry/featureUsage';
export { AccountMenu } from './account/AccountMenu';
export { userDisplayName, isValidUsername, normalizeUsername } from './account/displayName';
export { useUserAvatar, rememberUserAvatar, chooseAvatar, updateUsername, uploadAvatar, defaultUserAvatar } from './account/avatar';
export { AvatarPicker } from './account/AvatarPicker';
export { prepareAvatarImage, ImagePreparationError } from './account/prepareImage';
export { useSystemAssets, findSystemAsset } from './account/systemAssets';
export { openFeedback } from './account/feedback';
export { registerDevice, useDeviceHeartbeat, useAgentToolReport } from './devices/devices';
export { useWorkspaces, useWorkspacePolling, refreshWorkspaces } from './workspaces/useWorkspaces';
export { JoinByCodeDialog } from './workspaces/JoinByCodeDialog';
export { CreateWorkspaceDialog } from './workspaces/CreateWorkspaceDialog';
export {
  WorkspaceAvatar,
  useWorkspaceAvatarImage,
  loadWorkspaceAvatar,
  personalSpaceImage,
  creatorBadgeImage,
  type AvatarWorkspace,
} from './workspaces/WorkspaceAvatar';
export {
  mayCreateTeam,
  useWorkspaceActions,
  useTeamAvatarUpload,
  type CreationRequest,
  type WorkspaceActionKind,
} from './workspaces/workspaceActions';
export { useCloudStartup, useRuntimeConfigRefresh } from './startup';
export { useSkillScan, type ScanStatus } from './useSkillScan';
export { CloudSyncProvider, useCloudSyncIndex } from './sync';
