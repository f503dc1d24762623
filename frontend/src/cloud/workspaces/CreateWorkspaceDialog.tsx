// Creating a team or a creator workspace: the type first, then name, description and avatar.

import { useMemo, useRef, useState } from 'react';
import { useTranslation } from '../../i18n';
import { useSystemPhase } from '../../stores';
import { Button, Dialog } from '../../ui';
import { getSystemPhase } from '../client/endpoints';
import { useErrorPrompt } from '../errors/useErrorPrompt';
import { useAuthStore } from '../session/authStore';
import { useTeamAvatarUpload, type CreationRequest } from './workspaceActions';

export interface CreateWorkspaceDialogProps {
  open: boolean;
  creating: boolean;
  onClose(): void;
  onCreate(request: CreationRequest): Promise<boolean>;
  onCreated(): void;
}

export function CreateWorkspaceDialog({ open, creating, onClose, onCreate, onCreated }: CreateWorkspaceDialogProps) {
  const { t } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const phase = useSystemPhase(getSystemPhase, userId);
  const [step, setStep] = useState<'type' | 'info'>('type');
  const [type, setType] = useState<'team' | 'creator'>('team');
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [avatar, setAvatar] = useState<{ hash: string; preview: string } | null>(null);
  const [uploading, setUploading] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);

  const handlers = useMemo(
    () => ({
      report: (error: unknown, key: string, flow: string) => showErrorPrompt(error, t(key), { flow }),
      onUploadingChange: setUploading,
      onUploaded: (hash: string, preview: string) =>
        setAvatar((old) => {
          if (old) URL.revokeObjectURL(old.preview);
          return { hash, preview };
        }),
    }),
    [showErrorPrompt, t],
  );
  const onFile = useTeamAvatarUpload('teamSkills.teamAvatarTypeError', 'teamSkills.teamAvatarUploadError', handlers);

  function reset() {
    setStep('type');
    setType('team');
    setName('');
    setDescription('');
    setAvatar((old) => {
      if (old) URL.revokeObjectURL(old.preview);
      return null;
    });
  }

  function close() {
    if (creating) return;
    reset();
    onClose();
  }

  async function confirm() {
    if (name.trim() === '') return;
    if (await onCreate({ name, workspaceType: type, description, avatarBlobHash: avatar?.hash })) {
      reset();
      onCreated();
    }
  }

  const confirmLabel =
    type === 'team'
      ? t('teamSkills.confirmCreate')
      : phase?.phase === 'beta'
        ? t('teamSkills.creatorCreateBetaFree')
        : t('teamSkills.creatorCreateSubscribe');

  return (
    <Dialog
      open={open}
      className="create-workspace-dialog"
      title={step === 'type' ? t('teamSkills.createTypeTitle') : t('teamSkills.createInfoTitle')}
      onClose={close}
      closeDisabled={creating}
      actions={
        step === 'type' ? (
          <>
            <Button variant="secondary" onClick={close}>
              {t('teamSkills.cancel')}
            </Button>
            <Button variant="primary" onClick={() => setStep('info')}>
              {t('teamSkills.confirmNext')}
            </Button>
          </>
        ) : (
          <>
            <Button variant="secondary" disabled={creating} onClick={() => setStep('type')}>
              {t('teamSkills.confirmBack')}
            </Button>
            <Button variant="primary" busy={creating} disabled={name.trim() === '' || uploading} onClick={() => void confirm()}>
              {confirmLabel}
            </Button>
          </>
        )
      }
    >
      {step === 'type' ? (
        <div className="create-workspace__types" role="radiogroup" aria-label={t('teamSkills.createTypeTitle')}>
          {(['team', 'creator'] as const).map((value) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={type === value}
              className={['create-workspace__type', type === value ? 'is-selected' : null].filter(Boolean).join(' ')}
              onClick={() => setType(value)}
            >
              <strong>{t(value === 'team' ? 'teamSkills.createAudienceTeamTitle' : 'teamSkills.createAudienceCreatorTitle')}</strong>
              <span>{t(value === 'team' ? 'teamSkills.createAudienceTeamDescription' : 'teamSkills.createAudienceCreatorDescription')}</span>
            </button>
          ))}
        </div>
      ) : (
        <div className="create-workspace__info">
          <input ref={fileRef} type="file" hidden accept="image/png,image/jpeg,image/webp" onChange={(e) => void onFile(e)} />
          <button
            type="button"
            className="create-workspace__avatar"
            aria-label={t(avatar ? 'teamSkills.teamAvatarChange' : 'teamSkills.teamAvatarAdd')}
            aria-busy={uploading || undefined}
            disabled={creating || uploading}
            onClick={() => fileRef.current?.click()}
          >
            {uploading ? <span className="ui-button__progress" aria-hidden="true" /> : avatar ? <img src={avatar.preview} alt="" /> : null}
            <span className="create-workspace__avatar-caption">{t('teamSkills.teamAvatarChange')}</span>
          </button>
          <div className="ui-field">
            <label className="ui-field__label" htmlFor="create-workspace-name">
              {t('teamSkills.teamName')}
            </label>
            <input
              id="create-workspace-name"
              className="ui-input"
              autoFocus
              maxLength={80}
              placeholder={t('teamSkills.teamNamePlaceholder')}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          <div className="ui-field">
            <label className="ui-field__label" htmlFor="create-workspace-description">
              {t('teamSkills.teamDescription')}
            </label>
            <textarea
              id="create-workspace-description"
              className="ui-textarea"
              rows={4}
              maxLength={500}
              placeholder={t('teamSkills.teamDescriptionPlaceholder')}
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </div>
        </div>
      )}
    </Dialog>
  );
}
