// Publication of a library skill: a first upload into a space, or a new version of its cloud
// skill. It opens the information dialog, commits a planned landing in the space folder, writes
// the edited display values to the library and runs the one upload operation.

import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import {
  prepareSkillUpload,
  rehomeLibrarySkillDeployments,
  resolveSpaceUploadTarget,
  setLibrarySkillDisplayMetadata,
  type CloudWorkspaceType,
  type SkillManifest,
  type SpaceUploadTargetRequest,
} from '../../bridge';
import type { CloudSkill } from '../../cloud';
import { checkLocalUploadLimits, uploadLibrarySkill, watchVersionReview, normalizeVersionText } from '../../cloud/upload';
import { translateCurrent } from '../../i18n';
import { useSkillsStore } from '../../stores';
import { displayOverrides, type InfoRow } from './infoRows';
import { libraryInfoRow, writeMediaOverrides } from './useDisplayInfoEdit';
import type { PageRecord } from './records';

export interface UploadTarget {
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
}

export type PreviewMode = 'claim' | 'version';

export type ClaimTarget = { action: 'create_new' } | { action: 'overwrite'; cloudSkillId: string };

export interface LibrarySource {
  librarySkillId: string;
  libraryPath: string;
  cloudSkillId: string | null;
  workspaceId: string | null;
  workspaceType: string | null;
  iconReference: string | null;
  iconSource: 'author' | 'custom' | null;
  coverBlobRef: string | null;
  displayStyle: 'icon' | 'cover';
  iconTone: number | null;
  tags: string[];
  rehomeFromLibrarySkillId: string | null;
}

export interface PreviewEntry {
  skill: { id: string; name: string; description: string | null };
  librarySource: LibrarySource | null;
  prepared: { path: string; manifest: SkillManifest }[];
  claimTarget?: ClaimTarget;
  resolvedCloudTarget?: { cloudSkillId: string; cloudSkill: CloudSkill };
}

export interface PublicationPreview {
  mode: PreviewMode;
  libraryUpload: boolean;
  entries: PreviewEntry[];
}

export type PublicationOutcome =
  | { kind: 'success'; mode: PreviewMode; skillName: string; succeededCount: number; workspaceId: string }
  | { kind: 'failure'; phase: 'prepare' | 'publish'; mode: PreviewMode; error: unknown; failedCount?: number };

export type ReviewEvent = { kind: 'pending'; count: number } | { kind: 'approved' | 'rejected' | 'exhausted'; name: string };

interface DialogState {
  mode: 'upload' | 'submit';
  rows: InfoRow[];
  preview: PublicationPreview;
  librarySkillId: string;
  landing: SpaceUploadTargetRequest | null;
}

export interface PublicationOptions {
  ownerUserId: string | null;
  personalWorkspaceId: string | null;
  deviceName: string;
  rescan: () => Promise<void>;
  // Refreshes the cloud catalogue and the page records.
  refresh: () => Promise<void>;
  setRowOperation: (skillId: string, running: boolean) => void;
  // A page that keeps its own catalogue can take a claimed skill in before the next reload.
  onCloudSkillChanged?: (skill: CloudSkill) => void;
  onOutcome: (outcome: PublicationOutcome) => void;
  onReview: (event: ReviewEvent) => void;
}

async function prepare(folder: string): Promise<SkillManifest> {
  const [detail] = await prepareSkillUpload({ paths: [folder] });
  if (!detail) throw new Error(translateCurrent('skills.prepareUploadFailed'));
  return detail.manifest;
}

const storedPath = (librarySkillId: string | null | undefined) =>
  useSkillsStore.getState().libraryViews.find((view) => view.id === librarySkillId)?.libraryPath ?? null;

const iconSourceOf = (value: string | null | undefined) => (value === 'author' || value === 'custom' ? value : null);

export function librarySourceOf(record: PageRecord, target: UploadTarget | null, rehomeFrom: string | null = null): LibrarySource {
  const library = record.library!;
  return {
    librarySkillId: library.librarySkillId,
    libraryPath: library.libraryPath,
    cloudSkillId: library.cloudSkillId,
    workspaceId: target?.workspaceId ?? library.workspaceId,
    workspaceType: target?.workspaceType ?? library.workspaceType,
    iconReference: library.displayIcon,
    iconSource: iconSourceOf(library.displayIconSource),
    coverBlobRef: library.coverBlobRef,
    displayStyle: library.displayStyle === 'cover' ? 'cover' : 'icon',
    iconTone: library.iconTone,
    tags: [...library.tags],
    rehomeFromLibrarySkillId: rehomeFrom,
  };
}

export function usePublication(options: PublicationOptions) {
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [uploading, setUploading] = useState(false);
  const busy = useRef(false);
  const stops = useRef<Array<() => void>>([]);
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });

  // Publishes the entries one after another and answers those that failed.
  const publish = useCallback(async (preview: PublicationPreview, versionNo: string, releaseNotes: string | null): Promise<PreviewEntry[]> => {
    const o = latest.current;
    const { mode, entries } = preview;
    if (!o.ownerUserId || !o.personalWorkspaceId) {
      console.warn('[publication] upload skipped: missing context', {
        hasOwnerUserId: !!o.ownerUserId,
        hasWorkspaceId: !!o.personalWorkspaceId,
        mode,
        entries: entries.length,
      });
      o.onOutcome({
        kind: 'failure',
        phase: 'publish',
        mode,
        error: new Error(translateCurrent('skills.workspaceUnavailable')),
        failedCount: entries.length,
      });
      return entries;
    }
    const owner = o.ownerUserId;
    busy.current = true;
    setUploading(true);
    const failed: PreviewEntry[] = [];
    const errors: unknown[] = [];
    const pending = new Map<string, { workspaceId: string; skillId: string; versionId: string; name: string }>();
    let first: { name: string; workspaceId: string } | null = null;
    let succeeded = 0;
    for (const original of entries) {
      const entry: PreviewEntry = { ...original };
      if (mode === 'claim') o.setRowOperation(entry.skill.id, true);
      try {
        const source = entry.librarySource;
        let workspaceId = o.personalWorkspaceId;
        for (const folder of entry.prepared) {
          if (!source) throw new Error('技能需先保存到本机后再上传');
          workspaceId = source.workspaceId ?? o.personalWorkspaceId;
          const cloudSkillId =
            source.cloudSkillId ??
            entry.resolvedCloudTarget?.cloudSkillId ??
            (entry.claimTarget?.action === 'overwrite' ? entry.claimTarget.cloudSkillId : null);
          const result = await uploadLibrarySkill({
            workspaceId,
            workspaceType: (source.workspaceType ?? 'personal') as CloudWorkspaceType,
            ownerUserId: owner,
            deviceName: o.deviceName,
            librarySkillId: source.librarySkillId,
            libraryPath: folder.path,
            manifest: folder.manifest,
            name: entry.skill.name,
            description: entry.skill.description ?? '',
            iconReference: source.iconReference,
            iconSource: source.iconSource,
            coverBlobRef: source.coverBlobRef,
            displayStyle: source.displayStyle,
            iconTone: source.iconTone,
            tags: source.tags,
            cloudSkillId,
            versionNo,
            releaseNotes,
            missingSkillMessage: translateCurrent('skills.cloudSkillMissing'),
          });
          if (result.reviewStatus === 'pending') {
            pending.set(`${result.cloudSkillId}\u0000${result.cloudVersionId}`, {
              workspaceId,
              skillId: result.cloudSkillId,
              versionId: result.cloudVersionId,
              name: entry.skill.name,
            });
          }
          entry.resolvedCloudTarget = { cloudSkillId: result.cloudSkillId, cloudSkill: result.cloudSkill };
          if (mode === 'claim') o.onCloudSkillChanged?.(result.cloudSkill);
        }
        if (source?.rehomeFromLibrarySkillId && source.rehomeFromLibrarySkillId !== source.librarySkillId) {
          await rehomeLibrarySkillDeployments({
            sourceLibrarySkillId: source.rehomeFromLibrarySkillId,
            targetLibrarySkillId: source.librarySkillId,
            ownerUserId: owner,
          });
        }
        succeeded += 1;
        first ??= { name: entry.skill.name, workspaceId };
      } catch (error) {
        failed.push(entry);
        errors.push(error);
      } finally {
        o.setRowOperation(entry.skill.id, false);
      }
    }
    if (first) {
      if (mode === 'claim') await o.rescan().catch(() => undefined);
      await o.refresh().catch(() => undefined);
      o.onOutcome({ kind: 'success', mode, skillName: first.name, succeededCount: succeeded, workspaceId: first.workspaceId });
      if (pending.size > 0) {
        o.onReview({ kind: 'pending', count: new Set([...pending.values()].map((p) => p.skillId)).size });
        for (const watch of pending.values()) {
          stops.current.push(
            watchVersionReview({
              workspaceId: watch.workspaceId,
              skillId: watch.skillId,
              versionId: watch.versionId,
              onApproved: () => {
                latest.current.onReview({ kind: 'approved', name: watch.name });
                void latest.current.refresh();
              },
              onRejected: () => latest.current.onReview({ kind: 'rejected', name: watch.name }),
              onExhausted: () => latest.current.onReview({ kind: 'exhausted', name: watch.name }),
            }),
          );
        }
      }
    }
    if (failed.length > 0) o.onOutcome({ kind: 'failure', phase: 'publish', mode, error: errors[0], failedCount: failed.length });
    busy.current = false;
    setUploading(false);
    return failed;
  }, []);

  const open = useCallback(
    async (
      record: PageRecord,
      mode: 'upload' | 'submit',
      target: UploadTarget | null,
      landing: SpaceUploadTargetRequest | null,
      rehomeFrom: string | null,
    ) => {
      const library = record.library;
      if (!library) return;
      const previewMode: PreviewMode = mode === 'submit' || library.cloudSkillId ? 'version' : 'claim';
      try {
        const folder = storedPath(library.librarySkillId) || library.libraryPath;
        const manifest = await prepare(folder);
        const row = libraryInfoRow(record);
        if (!row) return;
        const entry: PreviewEntry = {
          skill: { id: record.skill.id, name: record.skill.name, description: record.skill.description },
          librarySource: librarySourceOf(record, target, rehomeFrom),
          prepared: [{ path: folder, manifest }],
        };
        setDialog({
          mode,
          rows: [row],
          preview: { mode: previewMode, libraryUpload: mode === 'upload' && !library.cloudSkillId, entries: [entry] },
          librarySkillId: library.librarySkillId,
          landing,
        });
      } catch (error) {
        latest.current.onOutcome({ kind: 'failure', phase: 'prepare', mode: previewMode, error });
      }
    },
    [],
  );

  const prepareVersion = useCallback((record: PageRecord) => void open(record, 'submit', null, null, null), [open]);
  const prepareManagedUpload = useCallback(
    (record: PageRecord, target: UploadTarget | null, landing: SpaceUploadTargetRequest | null, rehomeFrom: string | null = null) =>
      void open(record, 'upload', target, landing, rehomeFrom),
    [open],
  );

  const closeDialog = useCallback(() => {
    if (!busy.current) setDialog(null);
  }, []);

  const confirmDialog = useCallback(
    async (rows: InfoRow[], changeNote: string | null) => {
      const state = dialog;
      if (!state || busy.current) return;
      const row = rows[0]!;
      setDialog(null);
      let entries = state.preview.entries;
      let librarySkillId = state.librarySkillId;
      try {
        for (const entry of entries) for (const prepared of entry.prepared) checkLocalUploadLimits(prepared.manifest);
        if (state.landing) {
          const landed = await resolveSpaceUploadTarget({ ...state.landing, commitLanding: true });
          if (landed.kind === 'conflict') throw new Error(`${translateCurrent('deviceSkills.uploadSpaceConflictTitle')}：${landed.existingName}`);
          useSkillsStore.getState().updateLibraryViewPath(landed.librarySkillId, landed.libraryPath, landed.relPath);
          const manifest = await prepare(landed.libraryPath);
          librarySkillId = landed.librarySkillId;
          entries = entries.map((entry) => ({
            ...entry,
            librarySource: entry.librarySource
              ? { ...entry.librarySource, librarySkillId: landed.librarySkillId, libraryPath: landed.libraryPath }
              : null,
            prepared: [{ path: landed.libraryPath, manifest }],
          }));
        }
        const overrides = displayOverrides(row, { prefillIsDisplayValue: true });
        await setLibrarySkillDisplayMetadata({
          librarySkillId,
          displayName: overrides.displayName,
          displayDescription: overrides.displayDescription,
          tags: overrides.tags,
        });
        await writeMediaOverrides(librarySkillId, row);
        const name = row.values.displayName.trim();
        const description = row.values.displayDescription.trim();
        entries = entries.map((entry) => ({
          ...entry,
          skill: { ...entry.skill, name: name || entry.skill.name, description: description || entry.skill.description },
          librarySource: entry.librarySource
            ? {
                ...entry.librarySource,
                tags: [...row.values.tags],
                ...(overrides.icon ? { iconReference: overrides.icon, iconSource: 'custom' as const } : {}),
                ...(row.coverTouched
                  ? {
                      coverBlobRef: row.values.coverBlobRef ?? null,
                      displayStyle: row.values.coverStyle === 'cover' ? ('cover' as const) : ('icon' as const),
                    }
                  : {}),
              }
            : null,
        }));
      } catch (error) {
        latest.current.onOutcome({ kind: 'failure', phase: 'prepare', mode: state.preview.mode, error });
        return;
      }
      const version = normalizeVersionText(row.values.version);
      const failed = await publish({ ...state.preview, entries }, version, changeNote);
      if (failed.length > 0) {
        setDialog({ ...state, rows, librarySkillId, preview: { ...state.preview, entries: failed }, landing: null });
        return;
      }
      await setLibrarySkillDisplayMetadata({ librarySkillId, displayVersion: version }).catch(() => undefined);
    },
    [dialog, publish],
  );

  // Publishes a preview built elsewhere (the claim flow) and answers the library skill ids of the
  // entries that failed.
  const openClaimPreview = useCallback(
    async (preview: PublicationPreview, version: string, releaseNotes: string | null): Promise<string[]> => {
      const failed = await publish(preview, version, releaseNotes);
      return failed.flatMap((entry) => (entry.librarySource ? [entry.librarySource.librarySkillId] : []));
    },
    [publish],
  );

  return { prepareVersion, prepareManagedUpload, confirmDialog, closeDialog, openClaimPreview, dialog, uploading };
}
