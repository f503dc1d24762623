// Editing how a library skill is shown on this device: its name, description, version, tags, icon
// and cover. The library record is written first; a skill that lives in a cloud space then has its
// listing patched, and a failure of that patch only leaves the listing marked as not synced.

import { useCallback, useRef, useState } from 'react';
import {
  markLibrarySkillListingSynced,
  setLibrarySkillCoverRecord,
  setLibrarySkillDisplayMetadata,
  setLibrarySkillDisplayStyleRecord,
  setLibrarySkillIconRecord,
} from '../../bridge';
import { cloudApi } from '../../cloud';
import type { SkillPatch } from '../../cloud/client/endpoints';
import { promoteReference } from '../../cloud/upload';
import { useSkillsStore } from '../../stores';
import { displayOverrides, rowFromLibrary, sameList, type InfoRow } from './infoRows';
import { libraryFolder, type PageRecord } from './records';

export interface DisplayEditSteps {
  setMetadata: typeof setLibrarySkillDisplayMetadata;
  setIcon: typeof setLibrarySkillIconRecord;
  setCover: typeof setLibrarySkillCoverRecord;
  setStyle: typeof setLibrarySkillDisplayStyleRecord;
  markSynced: typeof markLibrarySkillListingSynced;
  promote: (reference: string) => Promise<string | null>;
  patch: (workspaceId: string, skillId: string, body: SkillPatch) => Promise<unknown>;
}

export const defaultDisplaySteps: DisplayEditSteps = {
  setMetadata: setLibrarySkillDisplayMetadata,
  setIcon: setLibrarySkillIconRecord,
  setCover: setLibrarySkillCoverRecord,
  setStyle: setLibrarySkillDisplayStyleRecord,
  markSynced: markLibrarySkillListingSynced,
  promote: (reference) => promoteReference(reference),
  patch: (workspaceId, skillId, body) => cloudApi.updateSkill(workspaceId, skillId, body),
};

export interface CloudContext {
  ownerUserId: string | null;
  personalWorkspaceId: string | null;
  // The cloud skill's listing now carries this icon: the page's catalogue shows it at once.
  onCloudIconSaved?: (cloudSkillId: string, icon: string) => void;
}

// A failure of the icon's own save, which the page reports with its own text.
export class IconSaveError extends Error {
  constructor(readonly reason: unknown) {
    super(reason instanceof Error ? reason.message : String(reason));
    this.name = 'IconSaveError';
  }
}

// The cloud skill a library record is listed as, when it has one and it can be reached.
function cloudTarget(record: PageRecord, context: CloudContext) {
  const library = record.library;
  const workspaceId = library?.workspaceId ?? context.personalWorkspaceId;
  if (!library?.cloudSkillId || !workspaceId || !context.ownerUserId) return null;
  return { workspaceId, skillId: library.cloudSkillId, ownerUserId: context.ownerUserId };
}

function manifestDeclaredIcon(manifest: unknown): string | null {
  const value = manifest && typeof manifest === 'object' ? (manifest as { declaredIcon?: unknown }).declaredIcon : null;
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

export function libraryInfoRow(record: PageRecord): InfoRow | null {
  const library = record.library;
  if (!library) return null;
  return rowFromLibrary({
    id: library.librarySkillId,
    title: library.displayTitle ?? record.skill.name,
    description: library.displayDescription ?? record.skill.description,
    version: library.displayVersion ?? record.skill.version,
    tags: library.tags,
    icon: library.displayIcon,
    iconSource: library.displayIconSource,
    coverBlobRef: library.coverBlobRef,
    displayStyle: library.displayStyle,
    iconTone: library.iconTone,
    iconContext: {
      rootPath: libraryFolder(record),
      workspaceId: library.workspaceId,
      skillId: library.cloudSkillId,
      declaredIcon: library.declaredIcon ?? manifestDeclaredIcon(record.latestVersion?.manifest),
    },
  });
}

// Shows a new icon at once wherever this skill is drawn: its library view and the scanned copies
// at its paths.
function showIconAt(record: PageRecord, icon: string) {
  const paths = new Set(record.pathStates.map((state) => state.path));
  const librarySkillId = record.library?.librarySkillId;
  useSkillsStore.setState((state) => ({
    libraryViews: state.libraryViews.map((view) => (view.id === librarySkillId ? { ...view, icon, iconSource: 'custom' as const } : view)),
    scannedSkills: state.scannedSkills.map((skill) => (paths.has(skill.path) ? { ...skill, icon } : skill)),
  }));
}

// The library record first, then the cloud listing; the listing is marked synced only when it was
// not already behind the library's other display fields.
export async function saveIcon(
  record: PageRecord,
  icon: string,
  context: CloudContext,
  steps: DisplayEditSteps = defaultDisplaySteps,
): Promise<void> {
  showIconAt(record, icon);
  const library = record.library;
  try {
    if (library) await steps.setIcon({ librarySkillId: library.librarySkillId, icon });
    const target = cloudTarget(record, context);
    if (!library || !target) return;
    const promoted = await steps.promote(icon);
    if (!promoted) return;
    await steps.patch(target.workspaceId, target.skillId, { icon: promoted });
    context.onCloudIconSaved?.(target.skillId, promoted);
    if (library.listingSyncState !== 'stale') {
      await steps.markSynced({ librarySkillId: library.librarySkillId, ownerUserId: target.ownerUserId }).catch(() => undefined);
    }
  } catch (error) {
    throw new IconSaveError(error);
  }
}

// The icon, cover and style a publication's row chose, written to the library before the upload
// reads them.
export async function writeMediaOverrides(librarySkillId: string, row: InfoRow, steps: DisplayEditSteps = defaultDisplaySteps): Promise<void> {
  if (row.iconTouched && row.values.icon) await steps.setIcon({ librarySkillId, icon: row.values.icon });
  if (!row.coverTouched) return;
  const chosen = row.values.coverBlobRef ?? null;
  if (chosen !== (row.coverPrefill ?? null)) await steps.setCover({ librarySkillId, coverBlobRef: chosen });
  await steps.setStyle({ librarySkillId, displayStyle: row.values.coverStyle ?? 'icon' });
}

export async function saveDisplayInfo(
  record: PageRecord,
  row: InfoRow,
  context: CloudContext,
  steps: DisplayEditSteps = defaultDisplaySteps,
): Promise<void> {
  const library = record.library;
  if (!library) return;
  const librarySkillId = library.librarySkillId;
  const overrides = displayOverrides(row);
  const tagsChanged = !sameList(row.values.tags, row.projectionTags);
  if (Object.keys(overrides).length > 0 || tagsChanged) {
    await steps.setMetadata({
      librarySkillId,
      displayName: overrides.displayName,
      displayDescription: overrides.displayDescription,
      displayVersion: overrides.displayVersion,
      tags: tagsChanged ? [...row.values.tags] : undefined,
    });
  }
  if (row.iconTouched && row.values.icon) await saveIcon(record, row.values.icon, context, steps);
  let cover: string | null | undefined;
  const style = row.values.coverStyle ?? 'icon';
  if (row.coverTouched) {
    const chosen = row.values.coverBlobRef ?? null;
    if (chosen !== (row.coverPrefill ?? null) || row.coverPrefill) {
      await steps.setCover({ librarySkillId, coverBlobRef: chosen });
      cover = chosen === null ? null : await steps.promote(chosen).catch(() => undefined);
    }
    await steps.setStyle({ librarySkillId, displayStyle: style });
  }
  const target = cloudTarget(record, context);
  if (!target) return;
  const patch: SkillPatch = {};
  if (overrides.displayName) patch.name = overrides.displayName;
  if (overrides.displayDescription) patch.description = overrides.displayDescription;
  if (tagsChanged) patch.tags = [...row.values.tags];
  if (cover !== undefined) patch.cover = cover;
  if (row.coverTouched) patch.displayStyle = style;
  if (Object.keys(patch).length === 0) return;
  try {
    await steps.patch(target.workspaceId, target.skillId, patch);
  } catch {
    // The library's listing digest keeps it "stale" until a later sync.
    return;
  }
  await steps.markSynced({ librarySkillId, ownerUserId: target.ownerUserId }).catch(() => undefined);
}

export interface DisplayInfoEditOptions extends CloudContext {
  refresh: () => Promise<void>;
  onSaved: (name: string) => void;
  onFailed: (error: unknown) => void;
}

export function useDisplayInfoEdit(options: DisplayInfoEditOptions) {
  const [editing, setEditing] = useState<{ record: PageRecord; rows: InfoRow[] } | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const open = useCallback((record: PageRecord) => {
    const row = libraryInfoRow(record);
    if (row) setEditing({ record, rows: [row] });
  }, []);

  const close = useCallback(() => {
    if (!running.current) setEditing(null);
  }, []);

  const confirm = useCallback(
    async (rows: InfoRow[]) => {
      const row = rows[0];
      if (!editing || !row || running.current) return;
      running.current = true;
      setBusy(true);
      try {
        await saveDisplayInfo(editing.record, row, options);
      } catch (error) {
        options.onFailed(error);
        return;
      } finally {
        running.current = false;
        setBusy(false);
      }
      setEditing(null);
      await options.refresh().catch(() => undefined);
      options.onSaved(row.values.displayName.trim() || editing.record.skill.name);
    },
    [editing, options],
  );

  return { open, close, confirm, editing, busy };
}
