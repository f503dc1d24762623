// The device skills page and the pieces of it that the window's shell shows elsewhere.

import { deferred } from '../../ui/deferred';

// Not on the first screen (the personal space is): its script is fetched when the page is first opened.
export const DeviceSkillsPage = deferred(() => import('./DeviceSkillsPage').then((module) => module.DeviceSkillsPage));
export { agentDisplayName } from './cardModel';
export { agentLogo } from '../../ui/agentLogos';
export { CloudDetailDialog } from './CloudDetailDialog';
export { SkillPreviewDialog } from './deferredDialogs';
export type { SkillPreview, SkillPreviewDialogProps } from './SkillPreviewDialog';
