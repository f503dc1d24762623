// Bringing skills into a cloud space from folders, screenshots and links.

export { QuickImportPage } from './QuickImportPage';
export { SpaceImport, type SpaceImportProps } from './SpaceImport';
export { SkillImportDialog, type SkillImportDialogProps } from './SkillImportDialog';
export { useSkillImportFlow, type SkillImportFlow, type ImportFlowInputs, type ImportHandler } from './useSkillImportFlow';
export { useImportUpload, uploadImportedSkills } from './upload';
export { prepareRecognitionImages, RecognitionImageError } from './images';
export { importSpaceOptions, resolveImportTarget, importSourceKey, importSourceLabel } from './model';
