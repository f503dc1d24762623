// The cloud actions of the device skills page: upload with the space picker, new versions,
// updates with their risk question, cloud conflicts, install links, unlinking, rollback and the
// add-skill dialog. The upload and install themselves are the cloud modules' own.

import { useCallback, useMemo, useState, type ReactNode } from 'react';
import {
  clearLibrarySkillAttribution,
  copyText,
  resolveSpaceUploadTarget,
  type AgentInstance,
  type CloudWorkspaceType,
  type SpaceUploadTargetRequest,
} from '../../bridge';
import { cloudApi, useErrorPrompt, WorkspaceAvatar, type CatalogEntry, type CloudVersion } from '../../cloud';
import {
  AddSkillDialog,
  SkillInstallCard,
  toBridgeManifest,
  updateCloudSkill,
  useAddSkill,
  type InstallOutcome,
  type InstallTarget,
} from '../../cloud/install';
import { shareName } from '../../cloud/shareText';
import { translate, useTranslation } from '../../i18n';
import { useSettingsStore, useSkillsStore, type WorkspaceRecord } from '../../stores';
import { Button, defaultTone, Dialog, PromptDialog, useToast } from '../../ui';
import { agentSkillFolder, selectableAgents } from './deployTargets';
import { InfoDialog } from './InfoDialog';
import { SimilarSkillDialog } from './SimilarSkillDialog';
import { SkillPreviewDialog } from './SkillPreviewDialog';
import { useClaimFlow } from './useClaimFlow';
import { isOffBaseline, type PageRecord } from './records';
import { SkillIcon } from '../../ui/SkillCard';
import { TargetDialog } from '../../ui/TargetDialog';
import { tagLabel } from '../../i18n/categoryTags';
import { usePublication, type PublicationOutcome, type ReviewEvent, type UploadTarget } from './usePublication';

export interface CloudActionContext {
  userId: string | null;
  workspaces: readonly WorkspaceRecord[];
  agents: readonly AgentInstance[];
  scopedRecords: readonly PageRecord[];
  scope: 'global' | 'project';
  selectedAgent: string | null;
  selectedProject: string | null;
  catalogue: { entries: readonly CatalogEntry[]; ready: boolean };
  refreshRecords: () => Promise<void>;
  rescan: () => Promise<void>;
}

type RowOperation = 'uploading' | 'updating' | 'retryable_error';

const PUBLISHING_ROLES = new Set(['owner', 'admin', 'member']);

export { shareName };

const executablePaths = (version: CloudVersion | null | undefined) => version?.manifest.files.filter((f) => f.executable).map((f) => f.path) ?? [];

export function useCloudActions(ctx: CloudActionContext) {
  const { t, locale } = useTranslation();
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
  const [addOpen, setAddOpen] = useState(false);
  const [addTab, setAddTab] = useState<string | null>(null);
  const [preview, setPreview] = useState<CatalogEntry | null>(null);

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

  const pickerOptions = useMemo(() => {
    const teams = ctx.workspaces.filter((w) => w.workspaceType === 'team' && PUBLISHING_ROLES.has(String(w.role)));
    const creators = ctx.workspaces.filter((w) => w.workspaceType === 'creator' && PUBLISHING_ROLES.has(String(w.role)));
    const grouped = teams.length > 0 && creators.length > 0;
    const space = (w: WorkspaceRecord, groupLabel: string) => ({
      key: w.id,
      kind: null,
      label: w.name,
      icon: <WorkspaceAvatar workspace={w} />,
      groupLabel: grouped ? groupLabel : undefined,
    });
    const personalLabel = personal ? t('nav.personalSkills') : t('deviceSkills.personalLibrary');
    return [
      {
        key: 'personal',
        kind: null,
        label: personalLabel,
        // With no personal workspace listed, the personal choice still shows the personal-space image.
        icon: <WorkspaceAvatar workspace={personal ?? { id: 'personal', name: personalLabel, workspaceType: 'personal' }} />,
      },
      ...teams.map((w) => space(w, t('nav.teamSkills'))),
      ...creators.map((w) => space(w, t('nav.creatorBadge'))),
    ];
  }, [ctx.workspaces, personal, t]);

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

  // ---- Add a skill from a space ----------------------------------------------------------------

  const onAddOutcome = useCallback(
    (outcome: InstallOutcome) => {
      const name = outcome.record.skill.name;
      if (outcome.kind === 'success') showToast(t('deviceSkills.addSkillSuccess', { name }), 'success');
      else if (outcome.kind === 'partial')
        showToast(t('deviceSkills.addSkillPartial', { name, success: outcome.successCount, failed: outcome.failedCount }), 'warning');
      else if (outcome.kind === 'no-targets') showToast(t('deviceSkills.addSkillNoTargets'), 'warning');
      else showErrorPrompt(outcome.error, t('deviceSkills.addSkillFailed'), { flow: 'add-skill' });
    },
    [showErrorPrompt, showToast, t],
  );

  const adder = useAddSkill({
    ownerUserId: ctx.userId,
    deviceName: t('deviceSkills.currentDevice'),
    unavailableText: t('deviceSkills.loginToAddSkill'),
    rescan: ctx.rescan,
    refresh: ctx.refreshRecords,
    onOutcome: onAddOutcome,
  });

  const tabs = useMemo(
    () =>
      [...ctx.workspaces]
        .sort((a, b) => Number(b.workspaceType === 'personal') - Number(a.workspaceType === 'personal'))
        .map((w) => ({ value: w.id, label: w.workspaceType === 'personal' ? t('nav.personalSkills') : w.name })),
    [ctx.workspaces, t],
  );
  const activeTab = tabs.some((tab) => tab.value === addTab) ? addTab! : (tabs[0]?.value ?? '');

  const installTargets = useCallback((): InstallTarget[] => {
    if (ctx.scope === 'project') return ctx.selectedProject ? [{ kind: 'project', key: ctx.selectedProject, projectRoot: ctx.selectedProject }] : [];
    return selectableAgents(ctx.agents)
      .filter((agent) => ctx.selectedAgent === null || agent.toolType === ctx.selectedAgent)
      .map((agent) => ({ kind: 'agent', key: agent.instanceId, agent, root: agentSkillFolder(agent) ?? '' }));
  }, [ctx.agents, ctx.scope, ctx.selectedAgent, ctx.selectedProject]);

  const addItem = useCallback(
    (entry: CatalogEntry) => {
      const workspace = ctx.workspaces.find((w) => w.id === entry.skill.workspaceId);
      if (!workspace) {
        showToast(t('deviceSkills.loginToAddSkill'), 'warning');
        return;
      }
      adder.requestAdd({
        record: entry,
        workspaceId: workspace.id,
        workspaceType: workspace.workspaceType as CloudWorkspaceType,
        targets: installTargets(),
      });
    },
    [adder, ctx.workspaces, installTargets, showToast, t],
  );

  const openPreview = useCallback(
    (entry: CatalogEntry) => {
      if (!entry.latestVersion) {
        showErrorPrompt(new Error(t('skills.noVersionAvailable')), t('deviceSkills.addSkillFailed'), { flow: 'add-skill' });
        return;
      }
      setPreview(entry);
    },
    [showErrorPrompt, t],
  );

  const installedIds = useMemo(() => new Set(ctx.scopedRecords.map((r) => r.library?.cloudSkillId).filter(Boolean)), [ctx.scopedRecords]);
  const addCards = ctx.catalogue.entries
    .filter((entry) => entry.skill.workspaceId === activeTab && entry.skill.lifecycleStatus === 'active')
    .sort((a, b) => (a.skill.updatedAt < b.skill.updatedAt ? 1 : a.skill.updatedAt > b.skill.updatedAt ? -1 : 0))
    .map((entry) => ({
      key: entry.skill.id,
      node: (
        <SkillInstallCard
          entry={entry}
          icon={
            <SkillIcon
              name={entry.skill.name}
              tone={entry.skill.iconTone ?? defaultTone(entry.latestVersion?.contentHash || entry.skill.slug)}
              letterClass="skill-install-card__letter"
              imageClass="skill-install-card__image"
            />
          }
          tagLabels={entry.skill.tags.map((slug) => tagLabel(slug, locale))}
          installed={installedIds.has(entry.skill.id)}
          busy={adder.installingId === entry.skill.id}
          onAdd={() => addItem(entry)}
          onOpen={() => openPreview(entry)}
        />
      ),
    }));

  // ---- Dialogs ---------------------------------------------------------------------------------

  const riskFiles = risk ? executablePaths(entryOf(risk.record.library?.cloudSkillId)?.latestVersion).join('、') : '';
  const choice = adder.pendingChoice;
  const dialogs: ReactNode = (
    <>
      <TargetDialog
        open={picker !== null}
        title={t('deviceSkills.uploadPickSpaceTitle')}
        description={t('deviceSkills.uploadPickSpaceDescription')}
        options={pickerOptions}
        selectionMode="single"
        selectedKeys={picker ? [picker.choice] : []}
        onSelectionChange={(key, selected) => selected && setPicker((current) => (current ? { ...current, choice: key } : current))}
        busy={false}
        confirmLabel={t('deviceSkills.uploadPickSpaceConfirm')}
        cancelLabel={t('deviceSkills.cancel')}
        emptyMessage={t('deviceSkills.uploadPickSpaceDescription')}
        className="agent-target-dialog--space-picker"
        onClose={() => setPicker(null)}
        onConfirm={() => {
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
        }}
      />
      <PromptDialog
        open={landingConflict !== null}
        title={t('deviceSkills.uploadSpaceConflictTitle')}
        description={landingConflict ? t('deviceSkills.uploadSpaceConflictDescription', { name: landingConflict.name }) : undefined}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.uploadSpaceConflictConfirm')}
        confirmVariant="danger"
        onClose={() => setLandingConflict(null)}
        onConfirm={() => {
          if (!landingConflict) return;
          setLandingConflict(null);
          void uploadTo(landingConflict.record, landingConflict.target, true);
        }}
      />
      <InfoDialog
        open={publication.dialog !== null}
        mode={publication.dialog?.mode ?? 'upload'}
        rows={publication.dialog?.rows ?? EMPTY_ROWS}
        busy={publication.uploading}
        onClose={publication.closeDialog}
        onConfirm={(rows, note) => void publication.confirmDialog(rows, note)}
      />
      <InfoDialog
        open={claimFlow.ingestDialog !== null}
        mode="claim"
        rows={claimFlow.ingestDialog?.rows ?? EMPTY_ROWS}
        busy={claimFlow.ingestDialog?.busy ?? false}
        onClose={claimFlow.closeIngest}
        onConfirm={(rows, note) => void claimFlow.confirmIngest(rows, note)}
      />
      <SimilarSkillDialog
        conflict={claimFlow.similarSkillDetail ? null : (claimFlow.similarConflict?.conflict ?? null)}
        spaceLabel={spaceLabel(claimFlow.similarConflict?.workspaceId)}
        loading={claimFlow.similarDetailLoading}
        onView={claimFlow.viewSimilarSkill}
        onOverwrite={(cloudSkillId) => claimFlow.resolveSimilarConflict({ action: 'overwrite', cloudSkillId })}
        onCreateNew={() => claimFlow.resolveSimilarConflict({ action: 'create_new' })}
        onClose={claimFlow.closeSimilarConflict}
      />
      <SkillPreviewDialog
        detail={
          claimFlow.similarSkillDetail
            ? {
                id: claimFlow.similarSkillDetail.skill.id,
                name: claimFlow.similarSkillDetail.skill.name,
                icon: claimFlow.similarSkillDetail.skill.icon,
                iconTone: claimFlow.similarSkillDetail.skill.iconTone,
                manifest: claimFlow.similarSkillDetail.manifest,
              }
            : null
        }
        fileReader={(path) => {
          const file = claimFlow.similarSkillDetail?.manifest.files.find((f) => f.path === path);
          return file ? cloudApi.downloadBlob(file.blobHash) : Promise.reject(new Error(t('skills.loadDetailFailed')));
        }}
        iconWorkspaceId={claimFlow.similarConflict?.conflict.candidate.catalogItem.skill.workspaceId ?? null}
        iconSkillId={claimFlow.similarSkillDetail?.skill.id ?? null}
        onClose={claimFlow.closeSimilarSkillDetail}
      />
      <PromptDialog
        open={risk !== null}
        title={risk?.kind === 'executable' ? t('deviceSkills.riskTitle') : t('deviceSkills.riskOverwriteTitle')}
        description={risk?.kind === 'executable' ? t('deviceSkills.riskDescription') : t('deviceSkills.riskOverwriteDescription')}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.continueUpdate')}
        onClose={() => setRisk(null)}
        onConfirm={confirmRisk}
      >
        {risk?.kind === 'executable' && <p className="device-risk__files">{riskFiles}</p>}
      </PromptDialog>
      <Dialog
        open={conflict !== null}
        title={t('deviceSkills.cloudConflictTitle')}
        onClose={() => !conflict?.busy && setConflict(null)}
        closeDisabled={conflict?.busy}
        className="cloud-conflict-dialog"
        actions={
          <>
            <Button variant="secondary" disabled={conflict?.busy} onClick={() => setConflict(null)}>
              {t('deviceSkills.cancel')}
            </Button>
            <Button variant="danger" disabled={conflict?.busy} onClick={() => void resolveConflict('keep_remote')}>
              {t('deviceSkills.cloudConflictKeepRemote')}
            </Button>
            <Button variant="primary" disabled={conflict?.busy} onClick={() => void resolveConflict('keep_local')}>
              {t('deviceSkills.cloudConflictKeepLocal')}
            </Button>
          </>
        }
      >
        {conflict && <p>{t('deviceSkills.cloudConflictDescription', { name: conflict.record.skill.name })}</p>}
        {conflict?.found && (
          <>
            <p>{t('deviceSkills.cloudConflictLocalSide', { hash: conflict.found.localHash.slice(0, 8) })}</p>
            <p>{t('deviceSkills.cloudConflictRemoteSide', { hash: conflict.found.remoteHash.slice(0, 8) })}</p>
          </>
        )}
      </Dialog>
      <AddSkillDialog
        open={addOpen}
        tabs={tabs}
        activeTab={activeTab}
        onTabChange={setAddTab}
        cards={addCards}
        ready={ctx.catalogue.ready}
        childOpen={choice !== null || preview !== null}
        onClose={() => setAddOpen(false)}
      />
      <TargetDialog
        open={choice !== null}
        title={choice ? t('deviceSkills.addSkillTargetTitle', { name: choice.record.skill.name }) : ''}
        description={t('deviceSkills.addSkillTargetDescription')}
        options={(choice?.targets ?? []).map((target) =>
          target.kind === 'agent'
            ? { key: target.key, kind: 'agent' as const, toolType: target.agent.toolType }
            : { key: target.key, kind: 'project' as const, label: target.projectRoot },
        )}
        selectionMode="multi"
        selectedKeys={adder.selectedTargetKeys}
        onSelectionChange={adder.toggleTarget}
        busy={adder.installingId !== null}
        confirmLabel={t('deviceSkills.confirmAddSkill')}
        cancelLabel={t('deviceSkills.cancel')}
        emptyMessage={t('deviceSkills.addSkillNoTargets')}
        onClose={adder.cancelChoice}
        onConfirm={() => void adder.confirmChoice()}
      />
      <SkillPreviewDialog
        detail={
          preview?.latestVersion
            ? {
                id: preview.skill.id,
                name: preview.skill.name,
                icon: preview.skill.icon,
                iconTone: preview.skill.iconTone,
                manifest: toBridgeManifest(preview.latestVersion.manifest),
              }
            : null
        }
        fileReader={(path) => {
          const file = preview?.latestVersion?.manifest.files.find((f) => f.path === path);
          return file ? cloudApi.downloadBlob(file.blobHash) : Promise.reject(new Error(t('deviceSkills.detailReadFailed')));
        }}
        iconWorkspaceId={preview?.skill.workspaceId ?? null}
        iconSkillId={preview?.skill.id ?? null}
        onClose={() => setPreview(null)}
      />
    </>
  );

  return {
    rowOperation: (record: PageRecord) => rowOps[record.skill.id] ?? null,
    startUpload,
    reupload: publication.prepareVersion,
    startUpdate,
    openConflict,
    share,
    unbind,
    rollback,
    reset,
    // Signed out there is no space to add from: the button explains that instead.
    openAddSkill: () => (ctx.userId === null ? showToast(t('deviceSkills.loginToAddSkill'), 'warning') : setAddOpen(true)),
    entryOf,
    dialogs,
  };
}

const EMPTY_ROWS: never[] = [];
