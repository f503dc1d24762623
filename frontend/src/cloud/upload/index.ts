// Every way a local skill folder reaches a cloud space goes through this module.

export { mapWithConcurrency } from './concurrency';
export { watchVersionReview, type ReviewWatch } from './review';
export { promoteReference } from './media';
export { ManifestLimitError, checkManifestLimits, deriveSlug, normalizeVersionText, parseFrontMatter, uniqueSlug, MAX_MANIFEST_FILES } from './rules';
export {
  uploadSkillToSpace,
  checkLocalUploadLimits,
  uploadLibrarySkill,
  findSimilarCloudSkill,
  readFrontMatter,
  toCloudManifest,
  type UploadRequest,
  type UploadResult,
  type LibraryUploadRequest,
  type IdentityTarget,
  type SimilarityCandidate,
  type SimilarityReason,
} from './uploadSkill';
