// Claiming skills the scan found outside the library: they are prepared, checked against the
// target space for similar cloud skills (each one answered by the user in turn), ingested into the
// library and handed to the publication. What was ingested before a failure stays ingested, so a
// second attempt never ingests a skill twice.

import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { ingestSkillIntoLibrary, prepareSkillUpload, setLibrarySkillDisplayMetadata, type IconSource, type SkillManifest } from '../../bridge';
import type { CatalogEntry } from '../../cloud';
import { useCloudSkillDetail } from '../../cloud/install';
import { checkLocalUploadLimits, findSimilarCloudSkill, normalizeVersionText, type SimilarityCandidate } from '../../cloud/upload';
import { displayOverrides, rowFromScanGroup, type InfoRow } from './infoRows';
import type { SkillGroup } from './records';
import type { ClaimTarget, PreviewEntry, PublicationPreview, UploadTarget } from './usePublication';

export interface ClaimConflict {
  entryIndex: number;
  localSkillName: string;
  candidate: SimilarityCandidate;
}

interface ClaimEntry {
  skill: SkillGroup;
  prepared: { path: string; manifest: SkillManifest }[];
  claimTarget: ClaimTarget | null;
}

interface Ingested {
  librarySkillId: string;
  libraryPath: string;
  icon: string | null;
  iconSource: IconSource | null;
  coverBlobRef: string | null;
  displayStyle: string;
  iconTone: number | null;
  tags: string[];
  displayName: string;
  displayDescription: string | null;
  displayVersion: string | undefined;
}

interface ProgressItem {
  entry: ClaimEntry;
  ingested: Ingested | null;
  manifest: SkillManifest | null;
}

interface Claim {
  id: number;
  skills: SkillGroup[];
  rows: InfoRow[];
  changeNote: string | null;
  target: UploadTarget | null;
  conflicts: ClaimConflict[];
  progress: ProgressItem[] | null;
  preparation: Promise<{ entries: ClaimEntry[]; conflicts: ClaimConflict[] }>;
  busy: boolean;
}

export interface ClaimFlowOptions {
  ownerUserId: string | null;
  personalWorkspaceId: string | null;
  prepareFailedText: string;
  loadDetailFailedText: string;
  loadCatalog: (workspaceId: string) => Promise<readonly CatalogEntry[]>;
  // The publication of the ingested skills; answers the library skill ids that failed.
  onResolved: (preview: PublicationPreview, version: string, releaseNotes: string | null) => Promise<string[]>;
  // Skills ingested before a failure, so the page can show them in the library.
  onIngested: (librarySkillIds: string[]) => Promise<void>;
  setRowOperation: (skillId: string, running: boolean) => void;
  onError: (error: unknown, fallback: string) => void;
}

export interface IngestDialogState {
  mode: 'claim';
  rows: InfoRow[];
  busy: boolean;
}

export function useClaimFlow(options: ClaimFlowOptions) {
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });
  const claim = useRef<Claim | null>(null);
  const sequence = useRef(0);
  const [ingestDialog, setIngestDialog] = useState<IngestDialogState | null>(null);
  const [similarConflict, setSimilarConflict] = useState<{ conflict: ClaimConflict; workspaceId: string | null } | null>(null);
  const similar = useCloudSkillDetail((error) => latest.current.onError(error, latest.current.loadDetailFailedText));
  const { open: openDetail, close: closeDetail, loading: detailLoading } = similar;

  const prepareClaim = useCallback(async (skills: SkillGroup[], target: UploadTarget | null) => {
    const o = latest.current;
    const entries: ClaimEntry[] = [];
    for (const skill of skills) {
      const details = await prepareSkillUpload({ paths: skill.paths });
      if (details.length !== skill.paths.length) throw new Error(o.prepareFailedText);
      entries.push({ skill, prepared: skill.paths.map((path, i) => ({ path, manifest: details[i]!.manifest })), claimTarget: null });
    }
    const workspaceId = target?.workspaceId ?? o.personalWorkspaceId;
    const catalog = workspaceId ? await o.loadCatalog(workspaceId) : [];
    const conflicts: ClaimConflict[] = [];
    for (const [index, entry] of entries.entries()) {
      const first = entry.prepared[0]!;
      const candidate = workspaceId ? await findSimilarCloudSkill(entry.skill.name, workspaceId, first.path, first.manifest, catalog) : null;
      if (candidate) conflicts.push({ entryIndex: index, localSkillName: entry.skill.name, candidate });
      else entry.claimTarget = { action: 'create_new' };
    }
    return { entries, conflicts };
  }, []);

  const startClaim = useCallback(
    (scanned: readonly SkillGroup[], target: UploadTarget | null = null) => {
      const skills = scanned.filter((skill) => skill.contentHash && skill.paths.length > 0);
      if (skills.length === 0) return;
      const id = ++sequence.current;
      setSimilarConflict(null);
      closeDetail();
      markRows(latest.current, skills, true);
      const preparation = prepareClaim(skills, target);
      const rows = skills.map(rowFromScanGroup);
      claim.current = { id, skills, rows, changeNote: null, target, conflicts: [], progress: null, preparation, busy: false };
      setIngestDialog({ mode: 'claim', rows, busy: false });
      preparation.then(
        () => {
          if (claim.current?.id === id) markRows(latest.current, skills, false);
        },
        (error: unknown) => {
          if (claim.current?.id !== id) return;
          markRows(latest.current, skills, false);
          claim.current = null;
          setIngestDialog(null);
          latest.current.onError(error, latest.current.prepareFailedText);
        },
      );
    },
    [prepareClaim, closeDetail],
  );

  const ingestAndPublish = useCallback(async (current: Claim) => {
    const o = latest.current;
    const { id } = current;
    const progress = current.progress!;
    const workspaceId = current.target?.workspaceId ?? o.personalWorkspaceId;
    const workspaceType = current.target?.workspaceType ?? 'personal';
    current.busy = true;
    setIngestDialog((dialog) => (dialog ? { ...dialog, busy: true } : dialog));
    const version = normalizeVersionText(current.rows[0]?.values.version ?? current.skills[0]?.version);
    let preview: PublicationPreview;
    try {
      if (!o.ownerUserId || !workspaceId) throw new Error(o.prepareFailedText);
      markRows(latest.current, current.skills, true);
      // Ingesting moves the folders into the library: a skill the upload would refuse stays put.
      for (const item of progress) if (!item.ingested) for (const prepared of item.entry.prepared) checkLocalUploadLimits(prepared.manifest);
      for (const item of progress) {
        if (item.ingested) continue;
        const skill = item.entry.skill;
        const row = current.rows.find((r) => r.key === skill.id) ?? rowFromScanGroup(skill);
        const paths = skill.observations.map((observation) => observation.path);
        if (paths.length === 0) throw new Error(o.prepareFailedText);
        const projectRoots: Record<string, string> = {};
        for (const observation of skill.observations) if (observation.projectRoot) projectRoots[observation.path] = observation.projectRoot;
        const { displayVersion, ...overrides } = displayOverrides(row, { includeIconTone: true });
        const answer = await ingestSkillIntoLibrary({
          paths,
          projectRoots: Object.keys(projectRoots).length > 0 ? projectRoots : null,
          overrides: Object.keys(overrides).length > 0 ? overrides : null,
          workspaceId,
        });
        item.ingested = {
          librarySkillId: answer.librarySkillId,
          libraryPath: answer.libraryPath,
          icon: answer.icon,
          iconSource: answer.iconSource,
          coverBlobRef: answer.coverBlobRef,
          displayStyle: answer.displayStyle,
          iconTone: answer.iconTone ?? row.iconTone ?? null,
          tags: answer.tags,
          displayName: row.values.displayName.trim() || skill.name,
          displayDescription: row.values.displayDescription.trim() || skill.description,
          displayVersion,
        };
        if (claim.current?.id !== id) return releaseSuperseded(latest.current, current, claim.current);
      }
      for (const item of progress) item.manifest ??= await prepareOne(item.ingested!.libraryPath, o.prepareFailedText);
      preview = {
        mode: 'claim',
        libraryUpload: false,
        entries: progress.map((item): PreviewEntry => {
          const ingested = item.ingested!;
          const target = item.entry.claimTarget;
          return {
            skill: { id: item.entry.skill.id, name: ingested.displayName, description: ingested.displayDescription },
            librarySource: {
              librarySkillId: ingested.librarySkillId,
              libraryPath: ingested.libraryPath,
              cloudSkillId: target?.action === 'overwrite' ? target.cloudSkillId : null,
              workspaceId,
              workspaceType,
              iconReference: ingested.icon,
              iconSource: ingested.iconSource === 'author' || ingested.iconSource === 'custom' ? ingested.iconSource : null,
              coverBlobRef: ingested.coverBlobRef,
              displayStyle: ingested.displayStyle === 'cover' ? 'cover' : 'icon',
              iconTone: ingested.iconTone,
              tags: ingested.tags,
              rehomeFromLibrarySkillId: null,
            },
            prepared: [{ path: ingested.libraryPath, manifest: item.manifest! }],
            ...(target ? { claimTarget: target } : {}),
          };
        }),
      };
    } catch (error) {
      if (claim.current?.id !== id) return releaseSuperseded(latest.current, current, claim.current);
      current.busy = false;
      markRows(latest.current, current.skills, false);
      setIngestDialog({ mode: 'claim', rows: current.rows, busy: false });
      const ingested = progress.flatMap((item) => (item.ingested ? [item.ingested.librarySkillId] : []));
      if (ingested.length > 0) await o.onIngested(ingested).catch(() => undefined);
      o.onError(error, o.prepareFailedText);
      return;
    }
    setIngestDialog(null);
    claim.current = null;
    try {
      const failed = new Set(await o.onResolved(preview, version, current.changeNote));
      for (const item of progress) {
        const ingested = item.ingested!;
        if (ingested.displayVersion === undefined || failed.has(ingested.librarySkillId)) continue;
        await setLibrarySkillDisplayMetadata({ librarySkillId: ingested.librarySkillId, displayVersion: ingested.displayVersion }).catch(
          () => undefined,
        );
      }
    } catch (error) {
      o.onError(error, o.prepareFailedText);
    } finally {
      markRows(latest.current, current.skills, false);
    }
  }, []);

  const showNextConflict = useCallback(
    (current: Claim) => {
      const next = current.conflicts[0];
      if (next) {
        setSimilarConflict({ conflict: next, workspaceId: current.target?.workspaceId ?? latest.current.personalWorkspaceId });
        return;
      }
      setSimilarConflict(null);
      void ingestAndPublish(current);
    },
    [ingestAndPublish],
  );

  const confirmIngest = useCallback(
    async (rows: InfoRow[], changeNote: string | null) => {
      const current = claim.current;
      if (!current || current.busy) return;
      current.rows = rows;
      current.changeNote = changeNote;
      if (!current.progress) {
        current.busy = true;
        setIngestDialog((dialog) => (dialog ? { ...dialog, busy: true } : dialog));
        let prepared: Awaited<Claim['preparation']>;
        try {
          prepared = await current.preparation;
        } catch {
          return; // the preparation's own handler reported it and closed the dialog
        }
        if (claim.current?.id !== current.id) return;
        current.busy = false;
        current.progress = prepared.entries.map((entry) => ({ entry, ingested: null, manifest: null }));
        current.conflicts = [...prepared.conflicts];
      }
      if (current.conflicts.length > 0) {
        setIngestDialog(null);
        showNextConflict(current);
        return;
      }
      await ingestAndPublish(current);
    },
    [ingestAndPublish, showNextConflict],
  );

  const resolveSimilarConflict = useCallback(
    (target: ClaimTarget) => {
      const current = claim.current;
      const answered = current?.conflicts.shift();
      if (!current || !answered) return;
      current.progress![answered.entryIndex]!.entry.claimTarget = target;
      closeDetail();
      showNextConflict(current);
    },
    [showNextConflict, closeDetail],
  );

  const forget = useCallback(() => {
    const current = claim.current;
    claim.current = null;
    if (current) markRows(latest.current, current.skills, false);
  }, []);

  const closeSimilarConflict = useCallback(() => {
    if (detailLoading) return;
    forget();
    setSimilarConflict(null);
    closeDetail();
  }, [forget, detailLoading, closeDetail]);

  const closeIngest = useCallback(() => {
    if (claim.current?.busy) return;
    forget();
    setIngestDialog(null);
  }, [forget]);

  const viewSimilarSkill = useCallback(() => {
    const shown = similarConflict?.conflict.candidate.catalogItem;
    if (shown) void openDetail(shown, shown.skill.workspaceId);
  }, [similarConflict, openDetail]);

  return {
    startClaim,
    confirmIngest,
    closeIngest,
    ingestDialog,
    resolveSimilarConflict,
    closeSimilarConflict,
    similarConflict,
    viewSimilarSkill,
    closeSimilarSkillDetail: closeDetail,
    similarSkillDetail: similar.detail,
    similarDetailLoading: detailLoading,
  };
}

// A newer claim took over: the rows that only this one marked go back to idle.
function releaseSuperseded(options: ClaimFlowOptions, old: Claim, newer: Claim | null) {
  const kept = new Set(newer?.skills.map((skill) => skill.id) ?? []);
  markRows(
    options,
    old.skills.filter((skill) => !kept.has(skill.id)),
    false,
  );
}

function markRows(options: ClaimFlowOptions, skills: readonly SkillGroup[], running: boolean) {
  for (const skill of skills) options.setRowOperation(skill.id, running);
}

async function prepareOne(folder: string, failText: string): Promise<SkillManifest> {
  const [detail] = await prepareSkillUpload({ paths: [folder] });
  if (!detail) throw new Error(failText);
  return detail.manifest;
}
