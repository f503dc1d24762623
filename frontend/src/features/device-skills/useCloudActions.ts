// The cloud actions of the device skills page: upload with the space picker, new versions,
// updates with their risk question, cloud conflicts, install links, unlinking, rollback and adding
// a skill from a space. The upload and install themselves are the cloud modules' own; the dialogs
// these actions open are CloudDialogs.

import { useCallback, useMemo, useState } from 'react';
import {
  clearLibrarySkillAttribution,
  copyText,
  resolveSpaceUploadTarget,
  type CloudWorkspaceType,
  type SpaceUploadTargetRequest,
} from '../../bridge';
import { cloudApi, useErrorPrompt, type CloudVersion } from '../../cloud';
import { updateCloudSkill } from '../../cloud/install';
import { shareName } from '../../cloud/shareText';
import { translate, useTranslation } from '../../i18n';
import { useSettingsStore, useSkillsStore, type WorkspaceRecord } from '../../stores';
import { useToast } from '../../ui';
import { useAddFromSpace, type AddFromSpaceContext } from './useAddFromSpace';
import { useClaimFlow } from './useClaimFlow';
import { isOffBaseline, type PageRecord } from './records';
import { usePublication, type PublicationOutcome, type ReviewEvent, type UploadTarget } from './usePublication';

// What the actions read of the page: its user and spaces, the view that adding a skill installs
// into, the catalogue, and how to list and scan again after a change.
export type CloudActionContext = AddFromSpaceContext;

type RowOperation = 'uploading' | 'updating' | 'retryable_error';

export interface PickerSpace {
  key: string;
  label: string;
  workspace: WorkspaceRecord;
  groupLabel?: string;
}

const PUBLISHING_ROLES = new Set(['owner', 'admin', 'member']);

const executablePaths = (version: CloudVersion | null | undefined) => version?.manifest.files.filter((f) => f.executable).map((f) => f.path) ?? [];

export function useCloudActions(ctx: CloudActionContext) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const [rowOps, setRowOps] = useState<Record<string, RowOperation>>({});
  const [picker, setPicker] = useState<{ record: PageRecord; choice: string } | null>(null);
  const [landingConflict, setLandingConflict] = useState<{ record: PageRecord; target: UploadTarget; name: string } | null>(null);
  const [risk, setRisk] = useState<{ record: PageRecord; kind: 'executable' | 'overwrite'; force: boolean } | null>(null);
  const [conflict, setConflict] = useState<{
    record: PageRecord;
    found: { id: string; localHash: string; remoteHash: string } | null;
    busy: boolean;
  } | null>(null);

  const setRowOp = useCallback((skillId: string, op: RowOperation | null) => {
    setRowOps((current) => {
      const next = { ...current };
      if (op) next[skillId] = op;
      else delete next[skillId];
      return next;
    });
  }, []);

  const personal = ctx.workspaces.find((w) => w.workspaceType === 'personal') ?? null;
  const spaceLabel = useCallback(
    (workspaceId: string | null | undefined) => {
      const workspace = ctx.workspaces.find((w) => w.id === workspaceId);
      if (!workspace) return t('deviceSkills.personalLibrary');
      return workspace.workspaceType === 'personal' ? t('nav.personalSkills') : workspace.name;
    },
    [ctx.workspaces, t],
  );

  const entryOf = useCallback(
    (cloudSkillId: string | null | undefined) => ctx.catalogue.entries.find((e) => e.skill.id === cloudSkillId) ?? null,
    [ctx.catalogue.entries],
  );

  const onPublication = useCallback(
    (outcome: PublicationOutcome) => {
      if (outcome.kind === 'success') {
        if (outcome.mode === 'claim')
          showToast(t('deviceSkills.uploadToCloudSuccess', { name: outcome.skillName, space: spaceLabel(outcome.workspaceId) }), 'success');
        else showToast(t('deviceSkills.uploadSuccess', { name: outcome.skillName }), 'success');
        return;
      }
      if (outcome.phase === 'prepare') showErrorPrompt(outcome.error, t('skills.prepareUploadFailed'), { flow: 'device-upload', stage: 'prepare' });
      else if (outcome.mode === 'claim')
        showErrorPrompt(outcome.error, t('deviceSkills.uploadBatchFailed', { count: outcome.failedCount ?? 1 }), {
          flow: 'device-upload',
          stage: 'upload',
        });
      else showErrorPrompt(outcome.error, t('skills.uploadFailed'), { flow: 'device-upload', stage: 'upload' });
    },
    [showToast, showErrorPrompt, spaceLabel, t],
  );

  const publication = usePublication(
    useMemo(
      () => ({
        ownerUserId: ctx.userId,
        personalWorkspaceId: personal?.id ?? null,
        deviceName: t('deviceSkills.currentDevice'),
        rescan: ctx.rescan,
        refresh: ctx.refreshRecords,
        setRowOperation: (skillId: string, running: boolean) => setRowOp(skillId, running ? 'uploading' : null),
        onOutcome: onPublication,
        onReview: (event: ReviewEvent) => {
          if (event.kind === 'pending') showToast(t('teamSkills.reviewPendingBatch', { count: event.count }), 'info');
          else if (event.kind === 'approved') showToast(t('teamSkills.reviewApproved', { name: event.name }), 'success');
          else if (event.kind === 'rejected') showToast(t('teamSkills.reviewRejected', { name: event.name }), 'error');
          else showToast(t('errors.rateLimited'), 'info');
        },
      }),
      [ctx.userId, ctx.rescan, ctx.refreshRecords, personal?.id, t, setRowOp, onPublication, showToast],
    ),
  );

  const claimFlow = useClaimFlow({
    ownerUserId: ctx.userId,
    personalWorkspaceId: personal?.id ?? null,
    prepareFailedText: t('skills.prepareUploadFailed'),
    loadDetailFailedText: t('skills.loadDetailFailed'),
    loadCatalog: cloudApi.getSkillCatalog,
    onResolved: publication.openClaimPreview,
    onIngested: async () => {
      await ctx.rescan().catch(() => undefined);
      await ctx.refreshRecords();
    },
    setRowOperation: (skillId, running) => setRowOp(skillId, running ? 'uploading' : null),
    onError: (error, fallback) => showErrorPrompt(error, fallback, { flow: 'device-upload', stage: 'prepare' }),
  });

  // ---- Upload --------------------------------------------------------------------------------

  const uploadTo = useCallback(
    async (record: PageRecord, target: UploadTarget | null, overwriteExisting = false) => {
      const library = record.library;
      if (!library) {
        claimFlow.startClaim([record.skill], target);
        return;
      }
      if (!target) {
        publication.prepareManagedUpload(record, null, null);
        return;
      }
      const request: SpaceUploadTargetRequest = {
        librarySkillId: library.librarySkillId,
        workspaceId: target.workspaceId,
        ownerUserId: ctx.userId,
        visibleWorkspaceIds: ctx.workspaces.map((w) => w.id),
        overwriteExisting,
      };
      try {
        const landing = await resolveSpaceUploadTarget(request);
        if (landing.kind === 'conflict') {
          setLandingConflict({ record, target, name: landing.existingName });
          return;
        }
        if (!landing.pendingLanding) useSkillsStore.getState().updateLibraryViewPath(landing.librarySkillId, landing.libraryPath, landing.relPath);
        const landed: PageRecord = {
          ...record,
          library: {
            ...library,
            librarySkillId: landing.librarySkillId,
            libraryPath: landing.libraryPath,
            relPath: landing.relPath,
            cloudSkillId: landing.cloudSkillId,
            attributionWorkspaceIds: landing.attributionWorkspaceIds,
            baseVersion: landing.baseVersion,
            baseHash: landing.baseHash,
            workspaceId: target.workspaceId,
            workspaceType: target.workspaceType,
            // A copy forked into the space starts from the skill's own presentation and takes the
            // deployments of the skill it was copied from once it is published.
            ...(landing.forked
              ? {
                  displayTitle: null,
                  displayDescription: null,
                  displayVersion: null,
                  displayIcon: record.skill.icon,
                  displayIconSource: record.skill.icon ? 'author' : null,
                  tags: [],
                  ownerUserId: ctx.userId,
                }
              : {}),
          },
        };
        publication.prepareManagedUpload(landed, target, landing.pendingLanding ? request : null, landing.forked ? library.librarySkillId : null);
      } catch (error) {
        showErrorPrompt(error, t('skills.uploadFailed'), { flow: 'device-upload', stage: 'upload' });
      }
    },
    [ctx.userId, ctx.workspaces, publication, claimFlow, showErrorPrompt, t],
  );

  const personalTarget = useCallback(
    (): UploadTarget | null => (personal ? { workspaceId: personal.id, workspaceType: 'personal' } : null),
    [personal],
  );

  const startUpload = useCallback(
    (record: PageRecord) => {
      if (!ctx.userId) {
        showToast(t('deviceSkills.loginToUpload'), 'info');
        return;
      }
      const shared = ctx.workspaces.filter((w) => w.workspaceType !== 'personal' && PUBLISHING_ROLES.has(String(w.role)));
      if (record.source === 'local' && shared.length > 0) {
        setPicker({ record, choice: 'personal' });
        return;
      }
      void uploadTo(record, personalTarget());
    },
    [ctx.userId, ctx.workspaces, personalTarget, showToast, t, uploadTo],
  );

  // The spaces a local skill can be uploaded to; shared spaces are grouped when there are both kinds.
  const pickerSpaces = useMemo((): PickerSpace[] => {
    const teams = ctx.workspaces.filter((w) => w.workspaceType === 'team' && PUBLISHING_ROLES.has(String(w.role)));
    const creators = ctx.workspaces.filter((w) => w.workspaceType === 'creator' && PUBLISHING_ROLES.has(String(w.role)));
    const grouped = teams.length > 0 && creators.length > 0;
    const space = (w: WorkspaceRecord, groupLabel: string): PickerSpace => ({
      key: w.id,
      label: w.name,
      workspace: w,
      groupLabel: grouped ? groupLabel : undefined,
    });
    const personalLabel = personal ? t('nav.personalSkills') : t('deviceSkills.personalLibrary');
    return [
      {
        key: 'personal',
        label: personalLabel,
        // With no personal workspace listed, the personal choice still shows the personal-space image.
        workspace: personal ?? { id: 'personal', name: personalLabel, workspaceType: 'personal' },
      },
      ...teams.map((w) => space(w, t('nav.teamSkills'))),
      ...creators.map((w) => space(w, t('nav.creatorBadge'))),
    ];
  }, [ctx.workspaces, personal, t]);

  const confirmPicker = useCallback(() => {
    if (!picker) return;
    const { record, choice: picked } = picker;
    setPicker(null);
    const workspace = ctx.workspaces.find((w) => w.id === picked);
    void uploadTo(
      record,
      picked === 'personal' || !workspace
        ? personalTarget()
        : { workspaceId: workspace.id, workspaceType: workspace.workspaceType as CloudWorkspaceType },
    );
  }, [ctx.workspaces, picker, personalTarget, uploadTo]);

  const confirmLandingConflict = useCallback(() => {
    if (!landingConflict) return;
    setLandingConflict(null);
    void uploadTo(landingConflict.record, landingConflict.target, true);
  }, [landingConflict, uploadTo]);

  // ---- Update --------------------------------------------------------------------------------

  const runUpdate = useCallback(
    async (record: PageRecord, force: boolean, version?: CloudVersion | null) => {
      const library = record.library;
      const target = version ?? entryOf(library?.cloudSkillId)?.latestVersion ?? null;
      if (!library?.cloudSkillId || !target) return false;
      setRisk(null);
      setRowOp(record.skill.id, 'updating');
      if (!ctx.userId) {
        setRowOp(record.skill.id, 'retryable_error');
        showErrorPrompt(new Error(t('skills.workspaceUnavailable')), t('deviceSkills.updateFailed'), { flow: 'device-update' });
        return false;
      }
      try {
        await updateCloudSkill({
          ownerUserId: ctx.userId,
          librarySkillId: library.librarySkillId,
          cloudSkillId: library.cloudSkillId,
          version: target,
          force,
          workspaceId: library.workspaceId,
          installations: library.deployments
            .filter((d) => d.scope === 'agent_global' && d.agentInstanceId)
            .map((d) => ({ instanceId: d.agentInstanceId!, localPath: d.targetPath })),
        });
        await ctx.rescan().catch(() => undefined);
        await ctx.refreshRecords();
        setRowOp(record.skill.id, null);
        return true;
      } catch (error) {
        setRowOp(record.skill.id, 'retryable_error');
        throw error;
      }
    },
    [ctx, entryOf, setRowOp, showErrorPrompt, t],
  );

  const startUpdate = useCallback(
    (record: PageRecord, force = false) => {
      const latest = entryOf(record.library?.cloudSkillId)?.latestVersion ?? null;
      const offBaseline = isOffBaseline(record);
      if (executablePaths(latest).length > 0 || offBaseline) {
        setRisk({ record, kind: executablePaths(latest).length > 0 ? 'executable' : 'overwrite', force: force || offBaseline });
        return;
      }
      void runUpdate(record, force)
        .then((done) => done && showToast(t('deviceSkills.updateSuccess', { name: record.skill.name }), 'success'))
        .catch((error: unknown) => showErrorPrompt(error, t('deviceSkills.updateFailed'), { flow: 'device-update' }));
    },
    [entryOf, runUpdate, showErrorPrompt, showToast, t],
  );

  const confirmRisk = useCallback(() => {
    if (!risk) return;
    const { record, force } = risk;
    void runUpdate(record, force)
      .then((done) => done && showToast(t('deviceSkills.updateSuccess', { name: record.skill.name }), 'success'))
      .catch((error: unknown) => showErrorPrompt(error, t('deviceSkills.updateFailed'), { flow: 'device-update' }));
  }, [risk, runUpdate, showErrorPrompt, showToast, t]);

  // ---- Cloud conflict ----------------------------------------------------------------------

  const openConflict = useCallback((record: PageRecord) => {
    setConflict({ record, found: null, busy: true });
    const skillId = record.library?.cloudSkillId;
    const load = skillId ? cloudApi.listConflicts().catch(() => []) : Promise.resolve([]);
    void load.then((list) => {
      const first = list.find((c) => c.status === 'pending' && c.skillId === skillId);
      setConflict((current) =>
        current?.record === record
          ? { record, busy: false, found: first ? { id: first.id, localHash: first.localHash, remoteHash: first.remoteHash } : null }
          : current,
      );
    });
  }, []);

  const resolveConflict = useCallback(
    async (side: 'keep_local' | 'keep_remote') => {
      if (!conflict) return;
      const { record, found } = conflict;
      setConflict({ ...conflict, busy: true });
      try {
        if (found) await cloudApi.resolveConflict(found.id, side);
        setConflict(null);
        if (side === 'keep_local') {
          if (found) {
            await ctx.refreshRecords();
            showToast(t('deviceSkills.cloudConflictKeptLocal'), 'success');
          } else publication.prepareVersion(record);
          return;
        }
        const latest = entryOf(record.library?.cloudSkillId)?.latestVersion ?? null;
        if (executablePaths(latest).length > 0) {
          setRisk({ record, kind: 'executable', force: true });
          return;
        }
        if (await runUpdate(record, true)) showToast(t('deviceSkills.cloudConflictKeptRemote'), 'success');
      } catch (error) {
        setConflict((current) => (current ? { ...current, busy: false } : current));
        showErrorPrompt(error, t('deviceSkills.cloudConflictFailed'), { flow: 'device-cloud-conflict' });
      }
    },
    [conflict, ctx, entryOf, publication, runUpdate, showErrorPrompt, showToast, t],
  );

  // ---- Share install link --------------------------------------------------------------------

  const share = useCallback(
    async (record: PageRecord) => {
      const library = record.library;
      if (!library) {
        showToast(t('deviceSkills.shareInstallRequiredClaim'), 'warning');
        return;
      }
      const latest = entryOf(library.cloudSkillId)?.latestVersion;
      const workspaceId = library.workspaceId;
      if (!library.cloudSkillId || !latest || !workspaceId || !personal) {
        showToast(t('deviceSkills.installPromptUnavailable'), 'warning');
        return;
      }
      let url: string;
      try {
        // The link names the skill's own space, so a team skill installs from the team.
        url = await cloudApi.createInstallPrompt({ workspaceId, skillId: library.cloudSkillId, versionId: latest.id });
      } catch (error) {
        showErrorPrompt(error, t('deviceSkills.installPromptShareFailed'), { flow: 'device-install-prompt' });
        return;
      }
      const text = translate(useSettingsStore.getState().locale, 'deviceSkills.installShareText', {
        name: shareName(record.skill.name),
        url: `\n${url}`,
      });
      try {
        await copyText(text);
        showToast(t('deviceSkills.installPromptShared'), 'success');
      } catch (error) {
        showErrorPrompt(error, t('deviceSkills.installPromptCopyFailed'), { flow: 'device-install-prompt' });
      }
    },
    [entryOf, personal, showErrorPrompt, showToast, t],
  );

  // ---- Unlink and rollback ---------------------------------------------------------------------

  const unbind = useCallback(
    async (record: PageRecord) => {
      const library = record.library;
      if (!ctx.userId || !library) return false;
      try {
        await clearLibrarySkillAttribution({ ownerUserId: ctx.userId, librarySkillId: library.librarySkillId });
        await ctx.refreshRecords();
        showToast(t('skillDetail.unbindSuccess', { name: record.skill.name }), 'success');
        return true;
      } catch (error) {
        showErrorPrompt(error, t('skillDetail.unbindFailed'), { flow: 'device-unbind' });
        return false;
      }
    },
    [ctx, showErrorPrompt, showToast, t],
  );

  const rollback = useCallback(
    async (record: PageRecord, version: CloudVersion) => {
      try {
        if (await runUpdate(record, true, version)) {
          showToast(t('deviceSkills.rollbackVersionDone', { name: record.skill.name, version: String(version.versionNo) }), 'success');
          return true;
        }
      } catch (error) {
        showErrorPrompt(error, t('deviceSkills.rollbackVersionFailed'), { flow: 'device-rollback' });
      }
      return false;
    },
    [runUpdate, showErrorPrompt, showToast, t],
  );

  // A reset writes the cloud version the local copy is based on back over the local edits.
  const reset = useCallback(
    async (record: PageRecord, versions: readonly CloudVersion[]) => {
      const library = record.library;
      const base = library?.baseVersion ?? null;
      const version = base === null ? undefined : versions.find((v) => v.id === base || String(v.versionNo) === base);
      if (!ctx.userId || !library?.librarySkillId || !library.cloudSkillId || !version) {
        const text = t('deviceSkills.resetSkillUnavailable');
        showErrorPrompt(new Error(text), text, { flow: 'device-reset-target' });
        return false;
      }
      try {
        if (await runUpdate(record, true, version)) {
          showToast(t('deviceSkills.resetSkillDone', { name: record.skill.name, version: String(version.versionNo) }), 'success');
          return true;
        }
      } catch (error) {
        showErrorPrompt(error, t('deviceSkills.resetSkillFailed'), { flow: 'device-reset' });
      }
      return false;
    },
    [ctx.userId, runUpdate, showErrorPrompt, showToast, t],
  );

  const add = useAddFromSpace(ctx);

  return {
    // What the page's cards, menus and detail start.
    rowOperation: (record: PageRecord) => rowOps[record.skill.id] ?? null,
    startUpload,
    reupload: publication.prepareVersion,
    startUpdate,
    openConflict,
    share,
    unbind,
    rollback,
    reset,
    openAddSkill: add.openDialog,
    entryOf,

    // What the dialogs show, and their answers.
    picker,
    pickerSpaces,
    choosePickerSpace: (key: string) => setPicker((current) => (current ? { ...current, choice: key } : current)),
    closePicker: () => setPicker(null),
    confirmPicker,
    landingConflict,
    closeLandingConflict: () => setLandingConflict(null),
    confirmLandingConflict,
    publication,
    claim: claimFlow,
    spaceLabel,
    risk,
    riskFiles: risk ? executablePaths(entryOf(risk.record.library?.cloudSkillId)?.latestVersion) : [],
    closeRisk: () => setRisk(null),
    confirmRisk,
    conflict,
    closeConflict: () => setConflict(null),
    resolveConflict,
    add,
  };
}

export type CloudActions = ReturnType<typeof useCloudActions>;
