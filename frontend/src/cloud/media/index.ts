// Skill media shared by the device skills page and the space pages: icon and cover references and
// their image caches, the icon-and-cover field with staged pictures, and the category tag picker.

export * from './media';
export { useCover, useSkillIcon } from './useSkillIcon';
export { IconCoverField, type CloudSource, type IconCoverFieldProps, type StagingSteps } from './IconCoverField';
export { SkillTextFields, type SkillTextFieldsProps } from './SkillTextFields';
export { TagPicker, type TagPickerProps } from './TagPicker';
export { LEVEL_ONE_TAGS, tagsAreValid, toggleTag, type DisplayStyle, type IconContext } from './tagRules';
