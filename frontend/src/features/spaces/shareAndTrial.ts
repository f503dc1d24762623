// Sharing a space skill's install link, and trying a skill without installing it: whether a
// version may be tried (no scripts, no large content), the trial link from the service and the
// instruction copied for an AI assistant.

import { useCallback, useState } from 'react';
import { copyText } from '../../bridge';
import { cloudApi, useErrorPrompt, type CatalogEntry, type CloudManifest, type CloudVersion } from '../../cloud';
import { shareName } from '../../cloud/shareText';
import { translate, useTranslation } from '../../i18n';
import { useSettingsStore } from '../../stores';
import { useToast } from '../../ui';
import type { CardAction } from '../../ui/SkillCard';
import type { SpaceKind } from './useSpacePage';

export const TRIAL_MAX_FILES = 512;
export const TRIAL_MAX_BYTES = 16 * 1024 * 1024;
const SCRIPT_EXTENSIONS = new Set(['py', 'sh', 'bash', 'zsh', 'js', 'mjs', 'cjs', 'ts', 'rb', 'pl', 'ps1', 'bat', 'cmd']);

export function isTrialEligibleManifest(manifest: Pick<CloudManifest, 'files' | 'totalSize'>): boolean {
  if (manifest.files.length > TRIAL_MAX_FILES || manifest.totalSize > TRIAL_MAX_BYTES) return false;
  let skillFile = false;
  let total = 0;
  for (const file of manifest.files) {
    const path = file.path.replace(/\\/g, '/').toLowerCase();
    if (path === 'skill.md') skillFile = true;
    if (file.executable || path.startsWith('scripts/') || path.includes('/scripts/')) return false;
    const dot = path.lastIndexOf('.');
    if (dot >= 0 && SCRIPT_EXTENSIONS.has(path.slice(dot + 1))) return false;
    total += file.size;
    if (total > TRIAL_MAX_BYTES) return false;
  }
  return skillFile;
}

export type TrialAvailability = 'available' | 'requires-install' | 'unavailable';

export function trialAvailability(version: CloudVersion | null, lifecycleStatus?: string | null): TrialAvailability {
  if (!version) return 'unavailable';
  if (lifecycleStatus && lifecycleStatus !== 'active') return 'unavailable';
  if (version.moderationStatus === 'pending' || version.moderationStatus === 'rejected') return 'unavailable';
  if (version.remoteMode) return version.remoteMode === 'prompt_only' ? 'available' : 'requires-install';
  return isTrialEligibleManifest(version.manifest) ? 'available' : 'requires-install';
}

type Stage = 'create' | 'copy';
export type TrialOutcome = { ok: true } | { ok: false; stage: Stage; error: unknown };

export async function createSkillTrial(workspaceId: string, skillId: string, skillName: string): Promise<TrialOutcome> {
  let url: string;
  try {
    url = await cloudApi.createSkillTrial({ workspaceId, skillIds: [skillId] });
  } catch (error) {
    return { ok: false, stage: 'create', error };
  }
  // The line break comes with the link: dictionary texts stay on one line.
  const text = translate(useSettingsStore.getState().locale, 'deviceSkills.trialText', { name: shareName(skillName), url: `\n${url}` });
  try {
    await copyText(text);
  } catch (error) {
    return { ok: false, stage: 'copy', error };
  }
  return { ok: true };
}

// The share and trial actions of one space page.
export function useShareAndTrial(kind: SpaceKind, workspaceId: string | null) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const [busySkillIds, setBusy] = useState<ReadonlySet<string>>(new Set());
  const flow = `${kind}-install-prompt`;

  const share = useCallback(
    async (entry: CatalogEntry) => {
      const version = entry.latestVersion;
      if (!workspaceId || !version) {
        showToast(t('deviceSkills.installPromptUnavailable'), 'warning');
        return;
      }
      let url: string;
      try {
        url = await cloudApi.createInstallPrompt({ workspaceId, skillId: entry.skill.id, versionId: version.id });
      } catch (error) {
        showErrorPrompt(error, t('deviceSkills.installPromptShareFailed'), { flow });
        return;
      }
      const text = translate(useSettingsStore.getState().locale, 'deviceSkills.installShareText', {
        name: shareName(entry.skill.name),
        url: `\n${url}`,
      });
      try {
        await copyText(text);
        showToast(t('deviceSkills.installPromptShared'), 'success');
      } catch {
        showErrorPrompt(null, t('deviceSkills.installPromptCopyFailed'), { flow });
      }
    },
    [workspaceId, flow, showErrorPrompt, showToast, t],
  );

  const runTrial = useCallback(
    async (skillId: string, skillName: string) => {
      if (!workspaceId || busySkillIds.has(skillId)) return;
      setBusy((ids) => new Set(ids).add(skillId));
      const outcome = await createSkillTrial(workspaceId, skillId, skillName);
      setBusy((ids) => {
        const next = new Set(ids);
        next.delete(skillId);
        return next;
      });
      if (outcome.ok) showToast(t('deviceSkills.trialCopied'), 'success');
      else
        showErrorPrompt(outcome.error, t(outcome.stage === 'create' ? 'deviceSkills.trialCreateFailed' : 'deviceSkills.trialCopyFailed'), {
          flow: 'trial',
          stage: outcome.stage,
        });
    },
    [workspaceId, busySkillIds, showErrorPrompt, showToast, t],
  );

  const trialDisabledReason = (entry: CatalogEntry): string | null => {
    const availability = trialAvailability(entry.latestVersion, entry.skill.lifecycleStatus);
    if (availability === 'unavailable') return t('deviceSkills.trialUnavailable');
    if (availability === 'requires-install') return t('deviceSkills.trialRequiresInstall');
    return null;
  };

  // The trial button of a skill: busy while its trial runs, disabled with the reason it cannot run.
  const trialAction = (entry: CatalogEntry): CardAction => {
    const reason = trialDisabledReason(entry);
    return {
      label: t('deviceSkills.tryCloudSkill'),
      hint: t('deviceSkills.tryCloudSkillHint'),
      tone: 'primary',
      busy: busySkillIds.has(entry.skill.id),
      disabled: reason !== null,
      disabledReason: reason,
      onClick: () => void runTrial(entry.skill.id, entry.skill.name),
    };
  };

  return { share, runTrial, busySkillIds, trialDisabledReason, trialAction };
}
