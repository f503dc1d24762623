// The one way a local skill folder becomes a cloud skill version: find or create the cloud skill,
// bring its listing up to date, send the files the service lacks, and create or reuse the version.
// A cloud skill created here is removed again when the upload fails before a version exists.

import { completeLibrarySkillClaim, readSkillFile, type CloudWorkspaceType, type SkillManifest } from '../../bridge';
import { useWorkspaceStore, visibleWorkspaceIds } from '../../stores';
import {
  completeUploadSession,
  createSkill,
  createSkillVersion,
  createUploadSession,
  deleteSkill,
  deleteUploadSession,
  listSkillVersions,
  listWorkspaceSkills,
  updateSkill,
  uploadBlob,
  type SkillPatch,
} from '../client/endpoints';
import type { CatalogEntry, CloudManifest, CloudSkill, CloudVersion, ImportSourceReference } from '../client/records';
import { CloudApiError } from '../client/request';
import { getRuntimeConfig } from '../client/runtimeConfig';
import { registerDevice } from '../devices/devices';
import { mapWithConcurrency } from './concurrency';
import { isBlobReference, isLocalReference, isWebAddress, promoteReference } from './media';
import { checkManifestLimits, normalizedName, parseFrontMatter, pickPlaceholder, skillMdPath, slugSeed, uniqueSlug, type FrontMatter } from './rules';

export type IdentityTarget = { kind: 'cloud_skill'; cloudSkillId: string; cloudSkill?: CloudSkill | null } | { kind: 'create_new' };

export interface UploadRequest {
  workspaceId: string;
  ownerUserId: string;
  deviceName: string;
  name: string;
  description: string;
  skillPath: string;
  manifest: SkillManifest;
  versionNo: string;
  releaseNotes?: string | null;
  iconReference?: string | null;
  iconSource?: 'author' | 'custom' | null;
  coverBlobRef?: string | null;
  displayStyle?: 'icon' | 'cover';
  iconTone?: number | null;
  iconToneFallback?: number | null;
  tags?: string[];
  source?: ImportSourceReference | null;
  claimSlugSeed?: string | null;
  missingSkillMessage?: string;
  identityTarget?: IdentityTarget;
}

export interface UploadResult {
  cloudSkillId: string;
  cloudVersionId: string;
  cloudSkill: CloudSkill;
  manifest: SkillManifest;
  reviewStatus: string;
}

declare global {
  interface Window {
    __orvaneRuntimeUploadSession?: boolean;
  }
}

export const toCloudManifest = (manifest: SkillManifest): CloudManifest => ({
  rootPath: manifest.rootPath,
  contentHash: manifest.contentHash,
  totalSize: manifest.totalSize,
  files: manifest.files.map((file) => ({ ...file, mime: file.mime ?? '' })),
  declaredIcon: manifest.declaredIcon ?? null,
});

export async function readFrontMatter(skillPath: string, manifest: Pick<SkillManifest, 'files'>): Promise<FrontMatter> {
  const path = skillMdPath(manifest.files);
  if (path === null) return { icon: null, slug: null };
  try {
    const bytes = await readSkillFile({ rootPath: skillPath, relativePath: path });
    return parseFrontMatter(new TextDecoder().decode(bytes));
  } catch {
    return { icon: null, slug: null };
  }
}

function chooseExisting(request: UploadRequest, listed: readonly CloudSkill[], seed: string): CloudSkill | null {
  const target = request.identityTarget;
  if (target?.kind === 'cloud_skill') {
    const found = listed.find((skill) => skill.id === target.cloudSkillId) ?? target.cloudSkill ?? null;
    if (!found || found.id !== target.cloudSkillId) throw new Error(request.missingSkillMessage ?? '云技能缺失');
    return found;
  }
  if (target?.kind === 'create_new') return null;
  const sourceKey = request.source?.key;
  if (sourceKey) {
    const bySource = listed.find((skill) => skill.sourceKey === sourceKey);
    if (bySource) return bySource;
  }
  return pickPlaceholder(listed, seed);
}

async function chooseIcon(request: UploadRequest, declaredIcon: string | null): Promise<string | null> {
  const reference = (request.iconReference ?? '').trim();
  if (reference !== '' && request.iconSource !== 'author') {
    const local = isLocalReference(reference);
    if (local || isBlobReference(reference) || isWebAddress(reference)) {
      try {
        const promoted = await promoteReference(reference);
        if (promoted) return promoted;
      } catch {
        /* falls through to the rule below */
      }
      if (!local) return reference;
    }
  }
  if (!declaredIcon) return null;
  if (isWebAddress(declaredIcon)) return declaredIcon;
  if (isLocalReference(declaredIcon) || isBlobReference(declaredIcon)) {
    try {
      return await promoteReference(declaredIcon);
    } catch {
      return null;
    }
  }
  return request.manifest.files.some((file) => file.path === declaredIcon) ? declaredIcon : null;
}

function listingPatch(skill: CloudSkill, request: UploadRequest, icon: string | null, cover: string | null | undefined): SkillPatch {
  const patch: SkillPatch = {};
  if (request.name !== skill.name) patch.name = request.name;
  if ((request.description ?? '') !== (skill.description ?? '')) patch.description = request.description ?? '';
  const tags = request.tags;
  if (tags && (tags.length !== skill.tags.length || tags.some((tag, i) => tag !== skill.tags[i]))) patch.tags = tags;
  if (icon !== null && icon !== skill.icon) patch.icon = icon;
  const tone = request.iconTone ?? (skill.iconTone === null ? request.iconToneFallback : null) ?? null;
  if (typeof tone === 'number' && tone !== skill.iconTone) patch.iconTone = tone;
  if (cover !== undefined && cover !== skill.cover) patch.cover = cover;
  if (request.displayStyle !== undefined && request.displayStyle !== skill.displayStyle) patch.displayStyle = request.displayStyle;
  return patch;
}

async function createWithRetry(request: UploadRequest, seed: string, fields: Omit<Parameters<typeof createSkill>[1], 'slug'>): Promise<CloudSkill> {
  let taken = (await listWorkspaceSkills(request.workspaceId)).map((skill) => skill.slug);
  for (let attempt = 0; ; attempt += 1) {
    const slug = uniqueSlug(seed, taken, request.manifest.contentHash);
    try {
      return await createSkill(request.workspaceId, { ...fields, slug });
    } catch (error) {
      if (attempt > 0 || !(error instanceof CloudApiError) || error.status !== 409) throw error;
      taken = (await listWorkspaceSkills(request.workspaceId)).map((skill) => skill.slug);
    }
  }
}

async function sendFiles(request: UploadRequest, signal: AbortSignal, session: { id: string | null }): Promise<void> {
  const { manifest, workspaceId } = request;
  let skipped = new Set<string>();
  if (window.__orvaneRuntimeUploadSession !== false) {
    try {
      const opened = await createUploadSession(workspaceId, {
        contentHash: manifest.contentHash,
        files: manifest.files.map((file) => ({ hash: file.blobHash, size: file.size, path: file.path })),
      });
      session.id = opened.sessionId || null;
      skipped = new Set(opened.skipped);
    } catch (error) {
      if (!(error instanceof CloudApiError && error.status === 404)) throw error;
    }
  }
  const byHash = new Map<string, string>();
  for (const file of manifest.files) if (!skipped.has(file.blobHash) && !byHash.has(file.blobHash)) byHash.set(file.blobHash, file.path);
  const sessionId = session.id ?? undefined;
  await mapWithConcurrency(
    [...byHash],
    getRuntimeConfig().blobBatchConcurrency || 32,
    async ([hash, path]) => {
      const bytes = new Uint8Array(await readSkillFile({ rootPath: request.skillPath, relativePath: path }));
      await uploadBlob(hash, bytes, { sessionId, signal });
    },
    signal,
  );
  if (session.id) {
    const id = session.id;
    session.id = null;
    try {
      await completeUploadSession(id);
    } catch {
      /* the service tidies sessions it never saw completed */
    }
  }
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

// The first failure of a batch aborts the rest; the others are not waited for one by one.
function abortOnFailure<T>(controller: AbortController, run: () => Promise<T>): Promise<T> {
  return run().catch((error: unknown) => {
    controller.abort();
    throw error;
  });
}

// The refusals the page gives on its own (file count, size, binary and archive files). Flows that
// move or link a folder before uploading it run them first, so that a refused skill stays put.
export function checkLocalUploadLimits(manifest: Pick<SkillManifest, 'totalSize' | 'files'>): void {
  checkManifestLimits(manifest, getRuntimeConfig().maxManifestBytes);
}

export async function uploadSkillToSpace(request: UploadRequest): Promise<UploadResult> {
  const deviceId = await registerDevice(request.deviceName);
  const { manifest, workspaceId } = request;
  checkLocalUploadLimits(manifest);
  const frontMatter = await readFrontMatter(request.skillPath, manifest);
  const seed = slugSeed(frontMatter.slug, request.name, request.claimSlugSeed, manifest.contentHash);
  const declaredIcon = manifest.declaredIcon?.trim() || frontMatter.icon?.trim() || null;
  const listed = await listWorkspaceSkills(workspaceId);
  let skill = chooseExisting(request, listed, seed);
  const icon = await chooseIcon(request, declaredIcon);
  const cover = request.coverBlobRef === undefined ? undefined : await promoteReference(request.coverBlobRef);

  let created = false;
  if (!skill) {
    skill = await createWithRetry(request, seed, {
      name: request.name,
      description: request.description ?? '',
      icon,
      cover: cover ?? null,
      displayStyle: request.displayStyle ?? 'icon',
      iconTone: request.iconTone ?? request.iconToneFallback ?? null,
      tags: request.tags ?? [],
      source: request.source ?? null,
    });
    created = true;
  } else {
    const patch = listingPatch(skill, request, icon, cover);
    if (Object.keys(patch).length > 0) skill = await updateSkill(workspaceId, skill.id, patch);
  }

  const controller = new AbortController();
  const session: { id: string | null } = { id: null };
  let version: CloudVersion | null = null;
  let createdVersion = false;
  try {
    await abortOnFailure(controller, () => sendFiles(request, controller.signal, session));
    const versions = await listSkillVersions(workspaceId, skill.id);
    version = versions.find((v) => v.contentHash === manifest.contentHash) ?? null;
    if (!version) {
      version = await createSkillVersion(workspaceId, skill.id, {
        baseVersionId: skill.latestVersionId,
        contentHash: manifest.contentHash,
        manifest: toCloudManifest(manifest),
        deviceId,
        versionNo: request.versionNo,
        releaseNotes: request.releaseNotes ?? null,
        source: request.source ?? null,
      });
      createdVersion = true;
    }
  } catch (error) {
    controller.abort();
    if (session.id) {
      const id = session.id;
      session.id = null;
      await deleteUploadSession(id).catch(() => undefined);
    }
    if (created && version === null) {
      try {
        await deleteSkill(workspaceId, skill.id);
      } catch (cleanupError) {
        throw new Error(`${messageOf(error)}；云技能清理失败：${messageOf(cleanupError)}`, { cause: cleanupError });
      }
    }
    throw error;
  }
  return {
    cloudSkillId: skill.id,
    cloudVersionId: version.id,
    cloudSkill: createdVersion ? { ...skill, latestVersionId: version.id } : skill,
    manifest,
    reviewStatus: version.moderationStatus ?? 'approved',
  };
}

export interface LibraryUploadRequest extends Omit<UploadRequest, 'skillPath' | 'identityTarget'> {
  librarySkillId: string;
  workspaceType: CloudWorkspaceType;
  libraryPath: string;
  cloudSkillId?: string | null;
  identityTarget?: IdentityTarget;
}

export async function uploadLibrarySkill(request: LibraryUploadRequest): Promise<UploadResult> {
  const { librarySkillId, workspaceType, libraryPath, cloudSkillId, ...rest } = request;
  const identityTarget: IdentityTarget | undefined = cloudSkillId ? { kind: 'cloud_skill', cloudSkillId } : request.identityTarget;
  const result = await uploadSkillToSpace({ ...rest, skillPath: libraryPath, identityTarget });
  await completeLibrarySkillClaim({
    ownerUserId: request.ownerUserId,
    librarySkillId,
    cloudSkillId: result.cloudSkillId,
    cloudVersionId: result.cloudVersionId,
    manifestContentHash: result.manifest.contentHash,
    workspaceId: request.workspaceId,
    workspaceType,
    visibleWorkspaceIds: visibleWorkspaceIds(request.ownerUserId, useWorkspaceStore.getState()),
  });
  return result;
}

export type SimilarityReason = 'exact_content' | 'same_slug' | 'same_name';

export interface SimilarityCandidate {
  catalogItem: CatalogEntry;
  reason: SimilarityReason;
}

export async function findSimilarCloudSkill(
  localName: string,
  workspaceId: string,
  skillPath: string,
  manifest: SkillManifest,
  catalog: readonly CatalogEntry[],
): Promise<SimilarityCandidate | null> {
  const items = catalog.filter((item) => item.skill.workspaceId === workspaceId || item.skill.workspaceId === '');
  const exact = items.find((item) => item.latestVersion?.contentHash === manifest.contentHash);
  if (exact) return { catalogItem: exact, reason: 'exact_content' };
  const { slug } = await readFrontMatter(skillPath, manifest);
  if (slug) {
    const bySlug = items.find((item) => item.skill.slug === slug);
    if (bySlug) return { catalogItem: bySlug, reason: 'same_slug' };
  }
  const wanted = normalizedName(localName);
  const byName = items.find((item) => normalizedName(item.skill.name) === wanted);
  return byName ? { catalogItem: byName, reason: 'same_name' } : null;
}
