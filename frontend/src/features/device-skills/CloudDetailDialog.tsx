// The detail dialog in its cloud form, for a skill of a cloud space: the latest version's files and
// SKILL.md read from the cloud's blobs, the versions and actions its page supplies.

import { useMemo, type ReactNode } from 'react';
import type { CatalogEntry } from '../../cloud';
import { downloadBlob } from '../../cloud/client/endpoints';
import { storedOrDefaultTone } from '../../ui/iconTone';
import type { DeviceDetail, SkillFileReader } from './DetailDialog';
import { DetailDialog } from './deferredDialogs';

// The skill's files are those of its latest cloud version, read from the cloud's blobs.
const readCloudFile: SkillFileReader = (file) => downloadBlob(file.blobHash);

export function cloudDetail(entry: CatalogEntry): DeviceDetail {
  const { skill, latestVersion } = entry;
  const updated = Date.parse(skill.updatedAt);
  return {
    id: skill.id,
    name: skill.name,
    tone: storedOrDefaultTone(skill.iconTone, latestVersion?.contentHash, skill.slug, skill.id),
    tags: skill.tags,
    version: latestVersion ? String(latestVersion.versionNo) : null,
    modifiedAt: Number.isNaN(updated) ? null : updated,
    description: skill.description || null,
    cloudMissing: false,
    sourceBadge: null,
    sourceUrl: skill.sourceUrl,
    folder: '',
    manifest: latestVersion
      ? { ...latestVersion.manifest, declaredIcon: latestVersion.manifest.declaredIcon ?? undefined }
      : { rootPath: '', contentHash: '', totalSize: 0, files: [] },
    fileChanges: null,
    icon: skill.icon,
    coverReference: skill.cover,
    displayStyle: skill.displayStyle,
  };
}

export function CloudDetailDialog({
  entry,
  versions,
  titleActions,
  targets,
  actions,
  onClose,
}: {
  entry: CatalogEntry;
  versions: ReactNode;
  titleActions?: ReactNode;
  targets?: ReactNode;
  actions: ReactNode;
  onClose: () => void;
}) {
  const detail = useMemo(() => cloudDetail(entry), [entry]);
  return (
    <DetailDialog
      detail={detail}
      context="cloud"
      fileReader={readCloudFile}
      workspaceId={entry.skill.workspaceId}
      onClose={onClose}
      onLaunchFailed={() => undefined}
      titleActions={titleActions}
      headingExtra={targets}
      extraActions={actions}
      versions={versions}
    />
  );
}
