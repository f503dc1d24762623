// The skill dialogs that show a skill's document (with the Markdown reader and the code
// highlighting behind it): fetched the first time one opens, not with the first screen.

import { deferred } from '../../ui/deferred';
import type { DetailDialogProps } from './DetailDialog';
import type { SkillPreviewDialogProps } from './SkillPreviewDialog';

export const DetailDialog = deferred<DetailDialogProps>(
  () => import('./DetailDialog').then((module) => module.DetailDialog),
  (props) => props.detail !== null,
);

export const SkillPreviewDialog = deferred<SkillPreviewDialogProps>(
  () => import('./SkillPreviewDialog').then((module) => module.SkillPreviewDialog),
  (props) => props.detail !== null,
);
