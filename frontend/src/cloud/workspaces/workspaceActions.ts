// Creating, saving and disbanding team-like workspaces, the free-team quota check before the
// creation dialog opens, and the team avatar upload.

import { useCallback, useRef, useState, type ChangeEvent } from 'react';
import { ImagePreparationError, IMAGE_MESSAGE_KEYS, prepareAvatarImage } from '../account/prepareImage';
import { createWorkspace, deleteWorkspace, getTeamQuota, updateWorkspace, uploadImageBlob, type WorkspaceCreation } from '../client/endpoints';
import type { CloudWorkspace } from '../client/records';
import { isUpgradeRequiredError } from '../client/request';

export type WorkspaceActionKind = 'create' | 'settings' | 'disband';

// False when the free teams are used up; a failure of the check never blocks creation.
export async function mayCreateTeam(): Promise<boolean> {
  try {
    const quota = await getTeamQuota();
    return !(quota.maxFreeCreations > 0 && quota.ownedTeams >= quota.maxFreeCreations);
  } catch {
    return true;
  }
}

// How a failed creation is shown: the creator-space quota has its own notice, the rest a general one.
export function creationFailureKey(error: unknown): 'teamSkills.creatorCreateSubscriptionRequired' | 'teamSkills.operationFailed' {
  return isUpgradeRequiredError(error) && error.feature === 'creator_space'
    ? 'teamSkills.creatorCreateSubscriptionRequired'
    : 'teamSkills.operationFailed';
}

export interface CreationRequest {
  name: string;
  workspaceType: 'team' | 'creator';
  description?: string;
  avatarBlobHash?: string;
}

export function creationBody(request: CreationRequest): WorkspaceCreation {
  const description = request.description?.trim() ?? '';
  return {
    name: request.name.trim(),
    workspaceType: request.workspaceType,
    ...(description !== '' ? { description } : {}),
    ...(request.avatarBlobHash ? { avatarBlobHash: request.avatarBlobHash } : {}),
  };
}

export function useWorkspaceActions(
  current: CloudWorkspace | null,
  refreshWorkspaceCatalog: (selectId?: string) => Promise<unknown>,
  onError: (kind: WorkspaceActionKind, error: unknown) => void,
) {
  const [creating, setCreating] = useState(false);
  const [saving, setSaving] = useState(false);
  const [pendingDisband, setPendingDisband] = useState(false);
  const [disbandBusy, setDisbandBusy] = useState(false);
  const running = useRef({ create: false, save: false, disband: false });

  // A change of the current workspace clears the pending confirmation and the saving flag.
  const [shownFor, setShownFor] = useState(current?.id ?? null);
  if (shownFor !== (current?.id ?? null)) {
    setShownFor(current?.id ?? null);
    setPendingDisband(false);
    setSaving(false);
  }

  const create = useCallback(
    async (request: CreationRequest) => {
      if (running.current.create || request.name.trim() === '') return false;
      running.current.create = true;
      setCreating(true);
      try {
        const workspace = await createWorkspace(creationBody(request));
        await refreshWorkspaceCatalog(workspace.id);
        return true;
      } catch (error) {
        onError('create', error);
        return false;
      } finally {
        running.current.create = false;
        setCreating(false);
      }
    },
    [refreshWorkspaceCatalog, onError],
  );

  const saveSettings = useCallback(
    async (update: { name: string; description: string; avatarBlobHash?: string }) => {
      if (!current || running.current.save) return false;
      running.current.save = true;
      setSaving(true);
      try {
        await updateWorkspace(current.id, {
          name: update.name.trim(),
          description: update.description.trim(),
          ...(update.avatarBlobHash ? { avatarBlobHash: update.avatarBlobHash } : {}),
        });
        await refreshWorkspaceCatalog(current.id);
        return true;
      } catch (error) {
        onError('settings', error);
        return false;
      } finally {
        running.current.save = false;
        setSaving(false);
      }
    },
    [current, refreshWorkspaceCatalog, onError],
  );

  const confirmDisband = useCallback(async () => {
    if (!current || running.current.disband) return false;
    running.current.disband = true;
    setDisbandBusy(true);
    try {
      await deleteWorkspace(current.id);
      setPendingDisband(false);
      await refreshWorkspaceCatalog();
      return true;
    } catch (error) {
      onError('disband', error);
      return false;
    } finally {
      running.current.disband = false;
      setDisbandBusy(false);
    }
  }, [current, refreshWorkspaceCatalog, onError]);

  return {
    creating,
    saving,
    pendingDisband,
    disbandBusy,
    create,
    saveSettings,
    requestDisband: () => setPendingDisband(true),
    cancelDisband: () => setPendingDisband(false),
    confirmDisband,
  };
}

export interface TeamAvatarMessages {
  report(error: unknown, messageKey: string, flow: string): void;
  onUploadingChange(uploading: boolean): void;
  onUploaded(hash: string, previewUrl: string): void;
}

const ACCEPTED = new Set(['image/png', 'image/jpeg', 'image/webp']);

export function useTeamAvatarUpload(typeMessage: string, uploadMessage: string, handlers: TeamAvatarMessages) {
  return useCallback(
    async (event: ChangeEvent<HTMLInputElement>) => {
      const file = event.target.files?.[0];
      event.target.value = '';
      if (!file) return;
      if (!ACCEPTED.has(file.type)) {
        handlers.report(null, typeMessage, 'avatar-type-check');
        return;
      }
      handlers.onUploadingChange(true);
      try {
        let bytes: Uint8Array<ArrayBuffer>;
        try {
          bytes = await prepareAvatarImage(file);
        } catch (error) {
          const key =
            error instanceof ImagePreparationError
              ? error.kind === 'unsupported-type'
                ? typeMessage
                : IMAGE_MESSAGE_KEYS[error.kind]
              : IMAGE_MESSAGE_KEYS['encoding-failed'];
          // The kind's own message is the text shown, not the technical one of the error.
          handlers.report(null, key, 'avatar-image-process');
          return;
        }
        let hash: string;
        try {
          hash = await uploadImageBlob(bytes);
        } catch (error) {
          handlers.report(error, uploadMessage, 'avatar-upload');
          return;
        }
        handlers.onUploaded(hash, URL.createObjectURL(new Blob([bytes], { type: 'image/webp' })));
      } finally {
        handlers.onUploadingChange(false);
      }
    },
    [typeMessage, uploadMessage, handlers],
  );
}
