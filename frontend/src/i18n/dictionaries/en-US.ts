import type { Dictionary } from './zh-CN';
import { cloudEnUS } from './cloud/en-US';
import { deviceEnUS } from './device/en-US';
import { spacesEnUS } from './spaces/en-US';
import { cloudActionsEnUS } from './cloudActions/en-US';
import { importEnUS } from './import/en-US';
import { skillEditEnUS } from './skillEdit/en-US';

export const enUS: Dictionary = {
  'app.title': 'Quillmere',

  'common.closeDialog': 'Close dialog',
  'common.renderFailed': 'This part could not be shown',
  'common.justNow': 'just now',
  'common.notifications': 'Notifications',
  'common.imageChoiceUpload': 'Upload image',
  'common.imageChoiceReplace': 'Replace',
  'common.imageTypeError': 'Only PNG, JPG, and WebP images are supported',
  'common.imageSourceTooLarge': 'The original image must be 1MB or smaller',
  'common.imageDimensionsTooLarge': 'Image dimensions must not exceed 2048 × 2048',
  'common.imageOutputTooLarge': 'The compressed image is still over 500KB. Try a simpler image.',
  'common.imageProcessFailed': 'The image could not be processed. Try another image.',

  'windowTitlebar.minimize': 'Minimize',
  'windowTitlebar.maximize': 'Maximize',
  'windowTitlebar.close': 'Close',

  'announcement.campaign.captureShortcut.title': 'Import skills from a screenshot',
  'announcement.campaign.captureShortcut.body':
    'Press Alt+X in any window and select an install command or link on screen. Quillmere reads the text and imports the skill for you.',
  'announcement.campaign.skillCover.title': 'Cover styles for skill cards',
  'announcement.campaign.skillCover.body': 'Give a skill a cover image and a display style so you can spot the ones you use at a glance.',

  'errors.uploadPaused': 'Skill uploads are temporarily paused. Try again later.',
  'errors.skillDirMissing': 'The skill folder no longer exists. It may have been deleted or moved.',
  'errors.skillNotDirectory': 'The skill path is not a folder and cannot be read.',
  'errors.skillLinkBroken': 'The skill link is broken: the folder it points to does not exist.',
  'errors.skillDirUnreadable': 'The skill folder cannot be read right now. Check its permissions or the disk connection.',
  'errors.network': 'Could not connect to the cloud service. Check your network and try again.',
  'errors.desktopOnly': 'This feature is only available in the Quillmere desktop app. Open it in the app.',
  'errors.timeout': 'The request timed out. Check your network and try again.',

  ...cloudEnUS,
  ...deviceEnUS,
  ...spacesEnUS,
  ...cloudActionsEnUS,
  ...importEnUS,
  ...skillEditEnUS,
};
