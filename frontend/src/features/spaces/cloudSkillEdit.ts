// Editing a cloud skill's listing from a space page. The cloud's icon and cover endpoints answer
// the skill's current media, not bytes addressed by a digest, so a new icon or cover is written to
// the cloud first, the shown image is dropped after, and only then mirrored into the library.

import { useCallback, useRef, useState } from 'react';
import { applyCloudSkillCoverToLibrary, applyCloudSkillIconToLibrary } from '../../bridge';
import { cloudApi, useErrorPrompt } from '../../cloud';
import { promoteReference } from '../../cloud/upload';
import type { SkillPatch } from '../../cloud/client/endpoints';
import { useTranslation } from '../../i18n';
import { useToast } from '../../ui';
import { dropCloudMedia, type DisplayStyle } from '../../cloud/media';

export interface MediaCommitSteps {
  promote: (reference: string) => Promise<string | null>;
  patch: (workspaceId: string, skillId: string, body: SkillPatch) => Promise<unknown>;
  dropDisplay: (workspaceId: string, skillId: string, reference: string) => void;
  mirrorIcon: (args: { ownerUserId: string; cloudSkillId: string; icon: string }) => Promise<unknown>;
  mirrorCover: (args: { ownerUserId: string; cloudSkillId: string; coverBlobRef: string | null; displayStyle: string | null }) => Promise<unknown>;
}

export const defaultMediaSteps: MediaCommitSteps = {
  promote: (reference) => promoteReference(reference),
  patch: (workspaceId, skillId, body) => cloudApi.updateSkill(workspaceId, skillId, body),
  dropDisplay: dropCloudMedia,
  mirrorIcon: (args) => applyCloudSkillIconToLibrary(args),
  mirrorCover: (args) => applyCloudSkillCoverToLibrary(args),
};

// A promotion that fails is treated as no result: the commit then skips the cloud quietly.
async function promoted(steps: MediaCommitSteps, reference: string): Promise<string | null> {
  try {
    return await steps.promote(reference);
  } catch {
    return null;
  }
}

export interface IconCommit {
  workspaceId: string;
  skillId: string;
  icon: string;
  ownerUserId: string | null;
  onCommitted?: (reference: string) => void;
}

export async function commitCloudSkillIcon(commit: IconCommit, steps: MediaCommitSteps = defaultMediaSteps): Promise<string | null> {
  const reference = await promoted(steps, commit.icon);
  if (!reference) return null;
  await steps.patch(commit.workspaceId, commit.skillId, { icon: reference });
  steps.dropDisplay(commit.workspaceId, commit.skillId, reference);
  commit.onCommitted?.(reference);
  if (commit.ownerUserId) {
    await steps.mirrorIcon({ ownerUserId: commit.ownerUserId, cloudSkillId: commit.skillId, icon: commit.icon }).catch(() => undefined);
  }
  return reference;
}

export interface CoverCommit {
  workspaceId: string;
  skillId: string;
  cover: string | null;
  displayStyle: DisplayStyle | null;
  ownerUserId: string | null;
  onCommitted?: (reference: string | null, displayStyle: DisplayStyle | null) => void;
}

export async function commitCloudSkillCover(commit: CoverCommit, steps: MediaCommitSteps = defaultMediaSteps): Promise<boolean> {
  let reference: string | null = null;
  if (commit.cover !== null) {
    reference = await promoted(steps, commit.cover);
    if (!reference) return false;
  }
  const body: SkillPatch = { cover: reference };
  if (commit.displayStyle) body.displayStyle = commit.displayStyle;
  await steps.patch(commit.workspaceId, commit.skillId, body);
  if (reference) steps.dropDisplay(commit.workspaceId, commit.skillId, reference);
  commit.onCommitted?.(reference, commit.displayStyle);
  if (commit.ownerUserId) {
    await steps
      .mirrorCover({ ownerUserId: commit.ownerUserId, cloudSkillId: commit.skillId, coverBlobRef: commit.cover, displayStyle: commit.displayStyle })
      .catch(() => undefined);
  }
  return true;
}

export interface CloudInfoValues {
  name: string;
  description: string;
  tags: string[];
  icon: string | null;
  iconTouched: boolean;
  coverBlobRef: string | null;
  coverTouched: boolean;
  displayStyle: DisplayStyle;
}

// The listing, then the icon, then the cover; each media commit writes the cloud before the
// library. A failure of any cloud write stops the rest and leaves the caller to report it.
export async function saveCloudSkillInfo(
  target: { workspaceId: string; skillId: string; ownerUserId: string | null },
  values: CloudInfoValues,
  callbacks: { onIconSaved?: (reference: string) => void; onCoverSaved?: (reference: string | null, style: DisplayStyle | null) => void },
  steps: MediaCommitSteps = defaultMediaSteps,
): Promise<void> {
  const { workspaceId, skillId, ownerUserId } = target;
  await steps.patch(workspaceId, skillId, { name: values.name, description: values.description, tags: values.tags });
  if (values.iconTouched && values.icon) {
    await commitCloudSkillIcon({ workspaceId, skillId, icon: values.icon, ownerUserId, onCommitted: callbacks.onIconSaved }, steps);
  }
  if (values.coverTouched) {
    await commitCloudSkillCover(
      { workspaceId, skillId, cover: values.coverBlobRef, displayStyle: values.displayStyle, ownerUserId, onCommitted: callbacks.onCoverSaved },
      steps,
    );
  }
}

export interface CloudInfoEditCallbacks<T> {
  onSaved?: (target: T, values: CloudInfoValues) => void;
  onIconSaved?: (target: T, reference: string) => void;
  onCoverSaved?: (target: T, reference: string | null, style: DisplayStyle | null) => void;
  refresh?: () => Promise<unknown>;
}

export function useCloudSkillInfoEdit<T extends { id: string }>(
  workspaceId: string | null,
  ownerUserId: string | null,
  callbacks: CloudInfoEditCallbacks<T>,
) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const [target, setTarget] = useState<T | null>(null);
  const [saving, setSaving] = useState(false);
  const running = useRef(false);

  const open = useCallback((record: T) => setTarget(record), []);
  const close = useCallback(() => {
    if (!running.current) setTarget(null);
  }, []);

  const submit = useCallback(
    async (values: CloudInfoValues) => {
      if (!target || !workspaceId || running.current) return;
      running.current = true;
      setSaving(true);
      try {
        await saveCloudSkillInfo({ workspaceId, skillId: target.id, ownerUserId }, values, {
          onIconSaved: (reference) => callbacks.onIconSaved?.(target, reference),
          onCoverSaved: (reference, style) => callbacks.onCoverSaved?.(target, reference, style),
        });
      } catch (failure) {
        showErrorPrompt(failure, t('deviceSkills.editCloudFailed'), { flow: 'cloud-skill-info-edit' });
        return;
      } finally {
        running.current = false;
        setSaving(false);
      }
      callbacks.onSaved?.(target, values);
      showToast(t('deviceSkills.editCloudSaved', { name: values.name }), 'success');
      setTarget(null);
      await callbacks.refresh?.().catch(() => undefined);
    },
    [target, workspaceId, ownerUserId, callbacks, showErrorPrompt, showToast, t],
  );

  return { target, saving, open, close, submit };
}
