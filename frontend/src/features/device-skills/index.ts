// The device skills page and the pieces of it that the window's shell shows elsewhere.

export { DeviceSkillsPage } from './DeviceSkillsPage';
export { agentDisplayName } from './cardModel';
export { agentLogo } from '../../ui/agentLogos';
export { CloudDetailDialog } from './CloudDetailDialog';
export { SkillPreviewDialog } from './deferredDialogs';
export type { SkillPreview, SkillPreviewDialogProps } from './SkillPreviewDialog';
