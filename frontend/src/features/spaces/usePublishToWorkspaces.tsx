// Publishing a personal skill into team or creator spaces: the target choice, the check for a
// skill of the same slug with other content, the overwrite question and the review watch.

import { useCallback, useRef, useState } from 'react';
import {
  CloudApiError,
  cloudApi,
  getRuntimeConfig,
  useErrorPrompt,
  WorkspaceAvatar,
  type CatalogEntry,
  type CloudSkill,
  type CloudWorkspace,
} from '../../cloud';
import { mapWithConcurrency, watchVersionReview } from '../../cloud/upload';
import { useTranslation } from '../../i18n';
import { PromptDialog, useToast } from '../../ui';
import { TargetDialog } from '../../ui/TargetDialog';

export type PublishKind = 'team' | 'circle';

export interface PublishConflict {
  workspaceId: string;
  workspaceName: string;
  slug: string;
  name: string;
}

interface PublishableSkill {
  id: string;
  name: string;
  slug: string;
  contentHash: string | null;
}

const PUBLISHING_ROLES = new Set(['owner', 'admin', 'member']);

export function publishableTargets(workspaces: readonly CloudWorkspace[], kind: PublishKind): CloudWorkspace[] {
  const type = kind === 'team' ? 'team' : 'creator';
  return workspaces.filter((w) => w.workspaceType === type && PUBLISHING_ROLES.has(w.role));
}

// The targets whose skill of the same slug holds other content; a failed look counts as none.
export async function findConflicts(
  targets: readonly CloudWorkspace[],
  skill: PublishableSkill,
  syncIndex: (workspaceId: string) => Promise<Array<{ slug: string; name: string; latestContentHash: string | null }>> = cloudApi.getSyncIndex,
): Promise<PublishConflict[]> {
  if (!skill.slug) return [];
  const found = await Promise.all(
    targets.map(async (target) => {
      try {
        const item = (await syncIndex(target.id)).find((entry) => entry.slug === skill.slug);
        if (!item || item.latestContentHash === skill.contentHash) return null;
        return { workspaceId: target.id, workspaceName: target.name, slug: skill.slug, name: item.name };
      } catch {
        return null;
      }
    }),
  );
  return found.filter((c): c is PublishConflict => c !== null);
}

const KEYS = {
  team: {
    published: 'teamSkills.publishSuccess',
    pending: 'teamSkills.reviewPending',
    approved: 'teamSkills.reviewApproved',
    rejected: 'teamSkills.reviewRejected',
    failed: 'teamSkills.publishFailed',
    title: 'personalSkills.publishPickTeamTitle',
    description: 'personalSkills.publishPickTeamDescription',
    confirm: 'personalSkills.publishPickTeamConfirm',
  },
  circle: {
    published: 'teamSkills.publishSuccessCircle',
    pending: 'teamSkills.reviewPendingCircle',
    approved: 'teamSkills.reviewApprovedCircle',
    rejected: 'teamSkills.reviewRejectedCircle',
    failed: 'teamSkills.publishFailedCircle',
    title: 'personalSkills.publishPickCircleTitle',
    description: 'personalSkills.publishPickCircleDescription',
    confirm: 'personalSkills.publishPickCircleConfirm',
  },
} as const;

const toPublishable = (entry: CatalogEntry): PublishableSkill => ({
  id: entry.skill.id,
  name: entry.skill.name,
  slug: entry.skill.slug,
  contentHash: entry.latestVersion?.contentHash ?? null,
});

export function usePublishToWorkspaces(
  kind: PublishKind,
  userId: string | null,
  targets: readonly CloudWorkspace[],
  onPublished: (skill: CloudSkill) => void,
  onReviewResolved: () => void,
) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const keys = KEYS[kind];
  const [pendingRecord, setPendingRecord] = useState<CatalogEntry | null>(null);
  const [pendingOverwrite, setPendingOverwrite] = useState<{
    targets: CloudWorkspace[];
    skill: PublishableSkill;
    conflicts: PublishConflict[];
  } | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirmingOverwrite, setConfirmingOverwrite] = useState(false);
  const running = useRef(false);

  const publish = useCallback(
    async (chosen: CloudWorkspace[], skill: PublishableSkill, overwrite: boolean): Promise<boolean> => {
      if (running.current || !userId || chosen.length === 0) return false;
      running.current = true;
      setBusy(true);
      try {
        if (!overwrite) {
          const conflicts = await findConflicts(chosen, skill);
          if (conflicts.length > 0) {
            setPendingOverwrite({ targets: chosen, skill, conflicts });
            return false;
          }
        }
        const answers = await mapWithConcurrency(chosen, getRuntimeConfig().blobBatchConcurrency, (target) =>
          cloudApi.publishFromPersonal(target.id, { sourceSkillId: skill.id, overwrite }).then((answer) => ({ target, answer })),
        );
        let published = false;
        for (const { target, answer } of answers) {
          if (answer.kind === 'pending') {
            showToast(t(keys.pending, { name: skill.name }), 'info');
            watchVersionReview({
              workspaceId: target.id,
              skillId: answer.skillId,
              versionId: answer.versionId,
              retryAfterSeconds: answer.retryAfterSeconds,
              onApproved: () => {
                showToast(t(keys.approved, { name: skill.name }), 'success');
                onReviewResolved();
              },
              onRejected: () => showToast(t(keys.rejected, { name: skill.name }), 'error'),
              onExhausted: () => showToast(t('errors.rateLimited'), 'info'),
            });
          } else {
            published = true;
            onPublished(answer.skill);
          }
        }
        if (published) showToast(t(keys.published, { name: skill.name }), 'success');
        return true;
      } catch (error) {
        if (!overwrite && error instanceof CloudApiError && error.code === 'PUBLISH_TARGET_CONFLICT') {
          setPendingOverwrite({
            targets: chosen,
            skill,
            conflicts: chosen.map((target) => ({ workspaceId: target.id, workspaceName: target.name, slug: skill.slug || '', name: skill.name })),
          });
          return false;
        }
        showErrorPrompt(error, t(keys.failed), { flow: 'publish', stage: 'publish' });
        return false;
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [userId, keys, onPublished, onReviewResolved, showErrorPrompt, showToast, t],
  );

  const open = useCallback(
    (entry: CatalogEntry): boolean => {
      if (targets.length === 0) return false;
      const skill = toPublishable(entry);
      if (targets.length > 1) {
        setPendingRecord(entry);
        return true;
      }
      void publish([...targets], skill, false);
      return true;
    },
    [targets, publish],
  );

  const confirm = useCallback(
    async (chosen: CloudWorkspace[]) => {
      if (!pendingRecord) return;
      if (await publish(chosen, toPublishable(pendingRecord), false)) setPendingRecord(null);
    },
    [pendingRecord, publish],
  );

  const close = useCallback(() => {
    if (!running.current) setPendingRecord(null);
  }, []);

  const confirmOverwrite = useCallback(async () => {
    if (!pendingOverwrite) return;
    setConfirmingOverwrite(true);
    const done = await publish(pendingOverwrite.targets, pendingOverwrite.skill, true);
    setConfirmingOverwrite(false);
    if (done) {
      setPendingOverwrite(null);
      setPendingRecord(null);
    }
  }, [pendingOverwrite, publish]);

  const closeOverwrite = useCallback(() => {
    if (!running.current) setPendingOverwrite(null);
  }, []);

  return { open, confirm, close, publish, pendingRecord, busy, pendingOverwrite, confirmingOverwrite, confirmOverwrite, closeOverwrite, keys };
}

export type Publishing = ReturnType<typeof usePublishToWorkspaces>;

// The target picker of one publishing hook; its selection starts empty at every opening.
export function PublishPicker({ publishing, targets }: { publishing: Publishing; targets: readonly CloudWorkspace[] }) {
  const { t } = useTranslation();
  const [selected, setSelected] = useState<string[]>([]);
  const openFor = publishing.pendingRecord?.skill.id ?? null;
  const [shownFor, setShownFor] = useState<string | null>(null);
  if (shownFor !== openFor) {
    setShownFor(openFor);
    setSelected([]);
  }
  return (
    <TargetDialog
      open={publishing.pendingRecord !== null}
      title={t(publishing.keys.title)}
      description={t(publishing.keys.description)}
      options={targets.map((w) => ({ key: w.id, kind: null, label: w.name, icon: <WorkspaceAvatar workspace={w} /> }))}
      selectionMode="multi"
      selectedKeys={selected}
      onSelectionChange={(key, on) => setSelected((keys) => (on ? [...keys.filter((k) => k !== key), key] : keys.filter((k) => k !== key)))}
      busy={publishing.busy}
      confirmDisabled={selected.length === 0}
      confirmLabel={t(publishing.keys.confirm)}
      cancelLabel={t('personalSkills.cancel')}
      emptyMessage=""
      onClose={publishing.close}
      onConfirm={() => void publishing.confirm(targets.filter((w) => selected.includes(w.id)))}
    />
  );
}

// The one overwrite question both publishing hooks share (the team hook's first).
export function OverwriteQuestion({ publishing }: { publishing: Publishing[] }) {
  const { t } = useTranslation();
  const active = publishing.find((p) => p.pendingOverwrite !== null) ?? null;
  const pending = active?.pendingOverwrite ?? null;
  return (
    <PromptDialog
      open={pending !== null}
      title={t('personalSkills.publishOverwriteTitle')}
      description={
        pending
          ? t('personalSkills.publishOverwriteDescription', {
              name: pending.skill.name,
              workspaces: pending.conflicts.map((c) => c.workspaceName).join(t('personalSkills.listSeparator')),
              target: pending.conflicts[0]?.name ?? pending.skill.name,
            })
          : undefined
      }
      cancelLabel={t('personalSkills.cancel')}
      confirmLabel={t('personalSkills.publishOverwriteConfirm')}
      busy={active?.confirmingOverwrite ?? false}
      onClose={() => active?.closeOverwrite()}
      onConfirm={() => void active?.confirmOverwrite()}
    />
  );
}
