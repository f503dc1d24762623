// Every cloud skill that reaches this device goes through this module.

import './install.css';

export {
  installCloudSkill,
  reportInstallations,
  updateCloudSkill,
  uninstallWithCloudReport,
  listingOf,
  toBridgeManifest,
  BACKGROUND_DEVICE_NAME,
  type InstallTarget,
  type InstallRequest,
  type InstallResult,
  type UpdateRequest,
  type UninstallRequest,
} from './install';
export { useInstallDialog, useAddSkill, type InstallDialogOptions, type InstallHookOptions, type AddSkillRequest } from './hooks';
export { outcomeOf, isCollision, type InstallOutcome } from './outcomes';
export { SkillInstallCard, type SkillInstallCardProps } from './SkillInstallCard';
export { CloudInstallChips, type CloudInstallChipsProps, type InstalledTarget } from './CloudInstallChips';
export { AddSkillDialog, type AddSkillDialogProps } from './AddSkillDialog';
export { visibleChipCount } from './chipsFit';
export { useCloudSkillDetail, buildCloudSkillDetail, type CloudSkillDetail } from './detail';
export { VersionList, currentVersionId, newestFirst, versionTime } from './VersionList';
