import type { SkillEditDictionary } from './zh-CN';

export const skillEditEnUS: SkillEditDictionary = {
  'deviceSkills.editInfoDialogTitle': 'Edit display info',
  'deviceSkills.editInfoDialogDescription': 'Change the name, description, icon and tags this skill shows on this device.',
  'deviceSkills.editInfoConfirm': 'Save',
  'deviceSkills.editInfoSaved': 'Display info for "{name}" updated.',
  'deviceSkills.editInfoFailed': 'Could not save the display info. Try again.',
  'deviceSkills.iconSaveFailed': 'Could not save the icon. Try again.',
  'deviceSkills.displayStyle': 'Display style',
  'deviceSkills.iconStyleRadio': 'Icon',
  'deviceSkills.coverStyleRadio': 'Cover',
  'deviceSkills.replaceIcon': 'Replace icon',
  'deviceSkills.uploadIcon': 'Upload icon',
  'deviceSkills.replaceCover': 'Replace cover',
  'deviceSkills.coverUploadAction': 'Upload cover',
  'deviceSkills.coverUploadHint': 'Click to upload a custom cover',
  'deviceSkills.coverUploadSize': 'Ratio 1:2 to 2:1 · longest side 1024',
  'deviceSkills.ingestCoverRequired': 'The cover style needs a cover image',
  'deviceSkills.ingestName': 'Name',
  'deviceSkills.editCloudInfoAction': 'Edit info',
  'deviceSkills.editCloudInfoTitle': 'Edit skill info',
  'deviceSkills.editCloudInfoDescription':
    'Name, description and tags can be changed at any time; the version and change notes come from uploads and are not edited here.',
  'deviceSkills.editCloudSaved': 'Info for "{name}" updated.',
  'deviceSkills.editCloudFailed': 'Could not save the skill info. Try again.',
};
