// Publication of a library skill: a first upload into a space, or a new version of its cloud
// skill. It opens the information dialog, commits a planned landing in the space folder, writes
// the edited display values to the library and runs the one upload operation.

import { useCallback, useRef, useState } from 'react';
import {
  prepareSkillUpload,
  resolveSpaceUploadTarget,
  setLibrarySkillDisplayMetadata,
  type CloudWorkspaceType,
  type SkillManifest,
  type SpaceUploadTargetRequest,
} from '../../bridge';
import { uploadLibrarySkill, watchVersionReview, normalizeVersionText } from '../../cloud/upload';
import { translateCurrent } from '../../i18n';
import { useSkillsStore } from '../../stores';
import { displayOverrides, type DisplayOverrides, type InfoRow } from './infoRows';
import { libraryInfoRow, writeMediaOverrides } from './useDisplayInfoEdit';
import type { PageRecord } from './records';

export interface UploadTarget {
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
}

export type PublicationOutcome =
  | { kind: 'success'; mode: 'upload' | 'submit'; skillName: string; workspaceId: string }
  | { kind: 'failure'; phase: 'prepare' | 'publish'; mode: 'upload' | 'submit'; error: unknown };

interface DialogState {
  mode: 'upload' | 'submit';
  rows: InfoRow[];
  record: PageRecord;
  librarySkillId: string;
  folder: string;
  manifest: SkillManifest;
  target: UploadTarget | null;
  landing: SpaceUploadTargetRequest | null;
}

export interface PublicationOptions {
  ownerUserId: string | null;
  personalWorkspaceId: string | null;
  deviceName: string;
  refresh: () => Promise<void>;
  setRowOperation: (skillId: string, running: boolean) => void;
  onOutcome: (outcome: PublicationOutcome) => void;
  onReview: (event: { kind: 'pending'; count: number } | { kind: 'approved' | 'rejected' | 'exhausted'; name: string }) => void;
}

async function prepare(folder: string): Promise<SkillManifest> {
  const [detail] = await prepareSkillUpload({ paths: [folder] });
  if (!detail) throw new Error(translateCurrent('skills.prepareUploadFailed'));
  return detail.manifest;
}

const folderOf = (record: PageRecord) =>
  useSkillsStore.getState().libraryViews.find((view) => view.id === record.library?.librarySkillId)?.libraryPath || record.library!.libraryPath;

export function usePublication(options: PublicationOptions) {
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [uploading, setUploading] = useState(false);
  const busy = useRef(false);
  const stops = useRef<Array<() => void>>([]);

  const open = useCallback(
    async (record: PageRecord, mode: 'upload' | 'submit', target: UploadTarget | null, landing: SpaceUploadTargetRequest | null) => {
      const library = record.library;
      if (!library) return;
      try {
        const folder = folderOf(record);
        const manifest = await prepare(folder);
        const row = libraryInfoRow(record);
        if (!row) return;
        setDialog({ mode, rows: [row], record, librarySkillId: library.librarySkillId, folder, manifest, target, landing });
      } catch (error) {
        options.onOutcome({ kind: 'failure', phase: 'prepare', mode, error });
      }
    },
    [options],
  );

  const prepareVersion = useCallback((record: PageRecord) => void open(record, 'submit', null, null), [open]);
  const prepareManagedUpload = useCallback(
    (record: PageRecord, target: UploadTarget | null, landing: SpaceUploadTargetRequest | null) => void open(record, 'upload', target, landing),
    [open],
  );

  const closeDialog = useCallback(() => {
    if (!busy.current) setDialog(null);
  }, []);

  const confirmDialog = useCallback(
    async (rows: InfoRow[], changeNote: string | null) => {
      const state = dialog;
      if (!state || busy.current) return;
      const o = options;
      const row = rows[0]!;
      setDialog(null);
      let { librarySkillId, folder, manifest } = state;
      const library = state.record.library!;
      let overrides: DisplayOverrides;
      try {
        if (state.landing) {
          const landed = await resolveSpaceUploadTarget({ ...state.landing, commitLanding: true });
          if (landed.kind === 'conflict') throw new Error(`${translateCurrent('deviceSkills.uploadSpaceConflictTitle')}：${landed.existingName}`);
          useSkillsStore.getState().updateLibraryViewPath(landed.librarySkillId, landed.libraryPath, landed.relPath);
          librarySkillId = landed.librarySkillId;
          folder = landed.libraryPath;
          manifest = await prepare(folder);
        }
        overrides = displayOverrides(row, { prefillIsDisplayValue: true });
        await setLibrarySkillDisplayMetadata({
          librarySkillId,
          displayName: overrides.displayName,
          displayDescription: overrides.displayDescription,
          tags: overrides.tags,
        });
        await writeMediaOverrides(librarySkillId, row);
      } catch (error) {
        o.onOutcome({ kind: 'failure', phase: 'prepare', mode: state.mode, error });
        return;
      }
      const workspaceId = state.target?.workspaceId ?? library.workspaceId ?? o.personalWorkspaceId;
      const workspaceType = (state.target?.workspaceType ?? library.workspaceType ?? 'personal') as CloudWorkspaceType;
      if (!o.ownerUserId || !workspaceId) {
        console.warn('[publication] upload skipped: missing context', {
          hasOwnerUserId: !!o.ownerUserId,
          hasWorkspaceId: !!workspaceId,
          mode: state.mode,
          entries: 1,
        });
        o.onOutcome({ kind: 'failure', phase: 'publish', mode: state.mode, error: new Error(translateCurrent('skills.workspaceUnavailable')) });
        return;
      }
      const name = row.values.displayName.trim() || state.record.skill.name;
      const description = row.values.displayDescription.trim() || state.record.skill.description || '';
      busy.current = true;
      setUploading(true);
      o.setRowOperation(state.record.skill.id, true);
      try {
        const result = await uploadLibrarySkill({
          workspaceId,
          workspaceType,
          ownerUserId: o.ownerUserId,
          deviceName: o.deviceName,
          librarySkillId,
          libraryPath: folder,
          manifest,
          name,
          description,
          iconReference: overrides.icon ?? library.displayIcon,
          iconSource: overrides.icon
            ? 'custom'
            : library.displayIconSource === 'author' || library.displayIconSource === 'custom'
              ? library.displayIconSource
              : null,
          coverBlobRef: row.coverTouched ? (row.values.coverBlobRef ?? null) : library.coverBlobRef,
          displayStyle: (overrides.displayStyle ?? library.displayStyle) === 'cover' ? 'cover' : 'icon',
          iconTone: library.iconTone,
          tags: row.values.tags,
          cloudSkillId: library.cloudSkillId,
          versionNo: normalizeVersionText(row.values.version),
          releaseNotes: changeNote,
          missingSkillMessage: translateCurrent('skills.cloudSkillMissing'),
        });
        await setLibrarySkillDisplayMetadata({ librarySkillId, displayVersion: normalizeVersionText(row.values.version) }).catch(() => undefined);
        await o.refresh();
        o.onOutcome({ kind: 'success', mode: state.mode, skillName: name, workspaceId });
        if (result.reviewStatus === 'pending') {
          o.onReview({ kind: 'pending', count: 1 });
          stops.current.push(
            watchVersionReview({
              workspaceId,
              skillId: result.cloudSkillId,
              versionId: result.cloudVersionId,
              onApproved: () => {
                o.onReview({ kind: 'approved', name });
                void o.refresh();
              },
              onRejected: () => o.onReview({ kind: 'rejected', name }),
              onExhausted: () => o.onReview({ kind: 'exhausted', name }),
            }),
          );
        }
      } catch (error) {
        o.onOutcome({ kind: 'failure', phase: 'publish', mode: state.mode, error });
      } finally {
        busy.current = false;
        setUploading(false);
        o.setRowOperation(state.record.skill.id, false);
      }
    },
    [dialog, options],
  );

  return { prepareVersion, prepareManagedUpload, confirmDialog, closeDialog, dialog, uploading };
}
