// The detail of one device skill: its manifest, its cloud versions and what the header shows,
// loaded when it opens and again, quietly, whenever its record changes under it (a flow updated,
// reset or unlinked it), so that it stays open instead of closing.

import { useEffect, useRef, useState } from 'react';
import { useErrorPrompt, type CatalogEntry, type CloudVersion } from '../../cloud';
import { newestFirst } from '../../cloud/install';
import { chooseIcon } from '../../cloud/media';
import { useTranslation } from '../../i18n';
import { iconCandidates, recordTone } from './cardModel';
import type { DeviceDetail } from './DetailDialog';
import { detailFileChanges, loadDetailParts } from './deviceDetail';
import { libraryFolder, type PageRecord } from './records';

export interface OpenedDetail {
  record: PageRecord;
  value: DeviceDetail;
  versions: CloudVersion[];
}

// What the opened detail follows of its record.
function followSignature(record: PageRecord): string {
  const library = record.library;
  return [
    record.skill.id,
    record.skill.directoryHash,
    record.source,
    record.actionState,
    record.cloudMissing,
    library?.cloudSkillId,
    library?.workspaceId,
    library?.baseVersion,
    record.latestVersion?.id,
    (record.installations as Array<{ id?: string; status?: string }>).map((installation) => `${installation.id}:${installation.status}`).join(','),
  ].join('|');
}

export function useDeviceDetail(
  records: readonly PageRecord[],
  latestBySkill: ReadonlyMap<string, CatalogEntry>,
  personalWorkspaceId: string | null,
) {
  const { t } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const [detail, setDetail] = useState<OpenedDetail | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);

  // The versions come from the skill's own workspace (which may be a team's), else the personal one.
  const detailTicket = useRef(0);
  async function openDetail(record: PageRecord, silent = false) {
    const folder = libraryFolder(record);
    if (!folder) {
      if (!silent) showErrorPrompt(new Error(t('deviceSkills.missingLocalFolder')), t('skills.loadDetailFailed'), { flow: 'device-detail' });
      return;
    }
    const mine = ++detailTicket.current;
    if (!silent) setDetailLoading(true);
    const library = record.library;
    const cloudSkillId = library?.cloudSkillId ?? null;
    try {
      const { manifest, versions } = await loadDetailParts(folder, {
        workspaceId: cloudSkillId ? (library?.workspaceId ?? personalWorkspaceId) : null,
        skillId: cloudSkillId,
      });
      if (mine !== detailTicket.current) return;
      const entry = cloudSkillId ? latestBySkill.get(cloudSkillId) : undefined;
      const chosen = chooseIcon(iconCandidates(record, entry?.skill.icon ?? null));
      setDetail({
        record,
        versions: newestFirst(versions),
        value: {
          id: record.skill.id,
          name: record.skill.name,
          tone: recordTone(record),
          tags: library?.tags ?? [],
          version:
            versions.find((v) => v.id === library?.baseVersion || String(v.versionNo) === library?.baseVersion)?.versionNo.toString() ??
            record.skill.version,
          modifiedAt: record.skill.modifiedAt ?? (library ? Date.parse(library.updatedAt) || null : null),
          description: library?.displayDescription ?? record.skill.description,
          cloudMissing: record.cloudMissing,
          sourceBadge: cloudSkillId ? (library?.workspaceType ?? null) : null,
          sourceUrl: entry?.skill.sourceUrl ?? null,
          folder,
          manifest,
          fileChanges: detailFileChanges(manifest, versions, library?.baseVersion),
          icon: chosen.reference,
          coverReference: library?.coverBlobRef ?? null,
          displayStyle: library?.displayStyle ?? null,
        },
      });
    } catch (failure) {
      if (mine !== detailTicket.current || silent) return;
      setDetail(null);
      showErrorPrompt(failure, t('skills.loadDetailFailed'), { flow: 'device-detail' });
    } finally {
      if (mine === detailTicket.current && !silent) setDetailLoading(false);
    }
  }

  // The opened skill is followed: when its record changes (a flow updated, reset or unlinked it),
  // the detail reloads quietly instead of closing.
  const openedId = detail?.record.skill.id ?? null;
  const openedRecord = openedId ? records.find((record) => record.skill.id === openedId) : undefined;
  const openedSignature = openedRecord ? followSignature(openedRecord) : null;
  const shownSignature = detail ? followSignature(detail.record) : null;
  useEffect(() => {
    if (!openedRecord || openedSignature === shownSignature) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the detail follows its record's changes
    void openDetail(openedRecord, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [openedSignature, shownSignature]);

  return { detail, loading: detailLoading, open: (record: PageRecord) => void openDetail(record), close: () => setDetail(null) };
}
