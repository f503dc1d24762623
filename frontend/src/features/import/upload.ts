// The upload handler of the import flow: each chosen staged folder goes into the target space
// through the one space upload, strictly one after the other, reporting each outcome the moment it
// is known; versions held for content review keep being watched after the handler has answered.

import { useCallback } from 'react';
import { inspectSkillManifest, sanitizedFailureText } from '../../bridge';
import { useErrorPrompt } from '../../cloud';
import type { CloudSkill } from '../../cloud';
import { uploadSkillToSpace, watchVersionReview } from '../../cloud/upload';
import { useTranslation } from '../../i18n';
import { defaultTone, useToast } from '../../ui';
import type { ImportHandlerAnswer, ItemOutcome } from './model';
import type { ImportHandler, ImportItem } from './useSkillImportFlow';

export interface UploadedItem {
  key: string;
  name: string;
  cloudSkill: CloudSkill;
  versionId: string;
  pendingReview: boolean;
}

export interface FailedItem {
  key: string;
  name: string;
  error: unknown;
}

export interface BatchResult {
  uploaded: UploadedItem[];
  failed: FailedItem[];
}

// "v2.1.0" uploads as 2.1.0; anything not of the three-number form starts the skill at 1.0.0.
export function importVersionNo(version: string | null | undefined): string {
  const bare = (version ?? '').replace(/^[vV]/, '');
  return /^\d+\.\d+\.\d+$/.test(bare) ? bare : '1.0.0';
}

export async function uploadImportedSkills(
  ownerUserId: string,
  workspaceId: string,
  deviceName: string,
  items: readonly ImportItem[],
  onItemResult: (outcome: ItemOutcome) => void,
  failureText: (error: unknown) => string,
): Promise<BatchResult> {
  const result: BatchResult = { uploaded: [], failed: [] };
  for (const item of items) {
    try {
      const manifest = await inspectSkillManifest({ path: item.absPath });
      const upload = await uploadSkillToSpace({
        workspaceId,
        ownerUserId,
        name: item.name,
        description: item.description,
        skillPath: item.absPath,
        manifest: { ...manifest, rootPath: item.name },
        deviceName,
        versionNo: importVersionNo(item.version),
        iconToneFallback: defaultTone(manifest.contentHash || item.contentHash || item.key),
        tags: [],
        source: item.source,
        ...(item.cloudSkillId ? { identityTarget: { kind: 'cloud_skill' as const, cloudSkillId: item.cloudSkillId } } : {}),
      });
      const pendingReview = upload.reviewStatus === 'pending';
      result.uploaded.push({ key: item.key, name: item.name, cloudSkill: upload.cloudSkill, versionId: upload.cloudVersionId, pendingReview });
      onItemResult({ key: item.key, status: pendingReview ? 'pending' : 'imported' });
    } catch (error) {
      result.failed.push({ key: item.key, name: item.name, error });
      onItemResult({ key: item.key, status: 'failed', message: failureText(error) });
    }
  }
  return result;
}

export interface ImportUploadInputs {
  ownerUserId: string | null;
  deviceName: string;
  refresh?: () => unknown;
  loginRequiredMessage: string;
}

export function useImportUpload({ ownerUserId, deviceName, refresh, loginRequiredMessage }: ImportUploadInputs): ImportHandler {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showError = useErrorPrompt();

  return useCallback<ImportHandler>(
    async ({ skills, target, onItemResult }) => {
      const runRefresh = () => {
        try {
          void Promise.resolve(refresh?.()).catch(() => undefined);
        } catch {
          /* the list refresh is a courtesy; its failure changes nothing here */
        }
      };
      if (!ownerUserId) {
        showToast(loginRequiredMessage, 'info');
        const items = skills.map((s) => ({ key: s.key, status: 'failed' as const, message: loginRequiredMessage }));
        items.forEach(onItemResult);
        return { items, successCount: 0, failedCount: items.length, pendingCount: 0, successKeys: [], failedKeys: items.map((i) => i.key) };
      }

      const fallback = t('deviceSkills.importUploadFailed');
      const failureText = (error: unknown) => sanitizedFailureText(error, fallback, t);
      const batch = await uploadImportedSkills(ownerUserId, target.workspaceId, deviceName, skills, onItemResult, failureText);
      const { uploaded, failed } = batch;
      if (uploaded.length > 0) runRefresh();

      if (failed.length === 0) showToast(t('deviceSkills.importUploadSuccess', { count: uploaded.length }), 'success');
      else if (uploaded.length > 0) showToast(t('deviceSkills.importUploadPartial', { success: uploaded.length, failed: failed.length }), 'warning');
      else showError(failed[0]!.error, fallback, { flow: 'skill-import', stage: 'upload' });

      const pending = uploaded.filter((u) => u.pendingReview);
      if (pending.length > 0) {
        showToast(t('teamSkills.reviewPendingBatch', { count: pending.length }), 'info');
        for (const item of pending) {
          watchVersionReview({
            workspaceId: target.workspaceId,
            skillId: item.cloudSkill.id,
            versionId: item.versionId,
            onApproved: () => {
              onItemResult({ key: item.key, status: 'imported' });
              showToast(t('teamSkills.reviewApproved', { name: item.name }), 'success');
              runRefresh();
            },
            onRejected: () => {
              const message = t('teamSkills.reviewRejected', { name: item.name });
              onItemResult({ key: item.key, status: 'rejected', message });
              showToast(message, 'error');
            },
            // A watch that runs out of attempts has not learnt the verdict: the row stays pending.
            onExhausted: () => {
              const message = t('errors.rateLimited');
              onItemResult({ key: item.key, status: 'pending', message });
              showToast(message, 'info');
            },
          });
        }
      }

      const answer: ImportHandlerAnswer = {
        items: [
          ...uploaded.map((u) => ({ key: u.key, status: u.pendingReview ? ('pending' as const) : ('imported' as const) })),
          ...failed.map((f) => ({ key: f.key, status: 'failed' as const, message: failureText(f.error) })),
        ],
        successCount: uploaded.length,
        failedCount: failed.length,
        pendingCount: pending.length,
        successKeys: uploaded.map((u) => u.key),
        failedKeys: failed.map((f) => f.key),
      };
      return answer;
    },
    [ownerUserId, deviceName, refresh, loginRequiredMessage, showToast, showError, t],
  );
}
