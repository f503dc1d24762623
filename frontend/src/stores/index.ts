// Client stores: plain observable state with setters, some persisted in local storage.

export { useSettingsStore, SETTINGS_DEFAULTS, type Locale, type ThemeSetting, type SettingsState } from './settingsStore';
export {
  useNavigationStore,
  normalizeSidebarOrder,
  type Page,
  type Route,
  type DeviceScope,
  type SidebarList,
  type SidebarOrder,
  type NavigationState,
} from './navigationStore';
export { useWorkspaceStore, visibleWorkspaceIds, type WorkspaceRecord, type WorkspaceType } from './workspaceStore';
export { useDetectedAgentsStore, useErrorReportDialogStore } from './smallStores';
export { getDeviceId, removeDeviceId } from './deviceId';
export {
  comparablePath,
  migrateScanSources,
  normalizeScanSources,
  pathDisplayName,
  pathsOverlap,
  readDeviceScanSources,
  SETTINGS_KEY,
  writeDeviceScanSources,
} from './scanSources';
export { cachedSystemPhase, refreshSystemPhase, type SystemPhase, type PhaseQuery } from './systemPhase';
export { useSystemPhase } from './useSystemPhase';
export { useSkillsStore, type SkillsState } from './skillsStore';
export {
  groupScannedSkills,
  isProjectOnly,
  normalizeGroupPath,
  primaryPath,
  sameScanList,
  scanFingerprint,
  scanGroupKey,
  type ScanGroup,
  type SkillObservation,
} from './scanGroups';
export { runScan, isScanRunning, type ScanOptions } from './scanRunner';
