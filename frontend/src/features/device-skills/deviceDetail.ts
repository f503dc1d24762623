// What the detail dialog of a device skill is built from: the folder's manifest and, for a skill
// attributed to a cloud skill, that skill's versions; and the files changed since its base version.

import { inspectSkillManifest, type SkillManifest } from '../../bridge';
import type { CloudVersion } from '../../cloud';
import { listSkillVersions } from '../../cloud/client/endpoints';
import { toBridgeManifest } from '../../cloud/install';
import { compareFiles, type FileChanges } from './fileTree';

export interface DetailSources {
  inspect: (folder: string) => Promise<SkillManifest>;
  listVersions: (workspaceId: string, skillId: string) => Promise<CloudVersion[]>;
}

const defaultSources: DetailSources = {
  inspect: (path) => inspectSkillManifest({ path }),
  listVersions: listSkillVersions,
};

// The versions are a part of the detail, not a condition of it: a failed request gives none.
export async function loadDetailParts(
  folder: string,
  cloud: { workspaceId: string | null; skillId: string | null },
  sources: DetailSources = defaultSources,
): Promise<{ manifest: SkillManifest; versions: CloudVersion[] }> {
  const { workspaceId, skillId } = cloud;
  const [manifest, versions] = await Promise.all([
    sources.inspect(folder),
    workspaceId && skillId ? sources.listVersions(workspaceId, skillId).catch(() => []) : Promise.resolve([]),
  ]);
  return { manifest, versions };
}

// Files added, changed or deleted since the version the library copy is based on; none when that
// version is not among the cloud versions or lists no files.
export function detailFileChanges(
  manifest: SkillManifest,
  versions: readonly CloudVersion[],
  baseVersion: string | null | undefined,
): FileChanges | null {
  const base = baseVersion ? versions.find((version) => version.id === baseVersion) : undefined;
  if (!base || base.manifest.files.length === 0) return null;
  return compareFiles(manifest.files, toBridgeManifest(base.manifest).files);
}
