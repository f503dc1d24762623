// The avatar button with its popover: upload an image or pick one of the service's presets.

import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { useTranslation } from '../../i18n';
import { ImagePreparationError, IMAGE_MESSAGE_KEYS } from './prepareImage';
import { useSystemAssets } from './systemAssets';

export interface AvatarPickerProps {
  currentUrl: string;
  selectedReference: string | null;
  customUrl: string | null;
  onSelect(reference: string, address: string): Promise<void>;
  onUploadAvatar(file: File): Promise<unknown>;
  onError(error: unknown): void;
  triggerClassName?: string;
  placement?: 'bottom' | 'top';
}

export function AvatarPicker({
  currentUrl,
  selectedReference,
  customUrl,
  onSelect,
  onUploadAvatar,
  onError,
  triggerClassName,
  placement = 'bottom',
}: AvatarPickerProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const { assets } = useSystemAssets('user_avatar', open);
  const presetSelected = assets.some((asset) => asset.blobRef === selectedReference || asset.key === selectedReference);

  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', outside);
    return () => document.removeEventListener('pointerdown', outside);
  }, [open]);

  async function choose(reference: string, address: string) {
    try {
      await onSelect(reference, address);
      setOpen(false);
    } catch (error) {
      onError(error);
    }
  }

  async function upload(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    setBusy(true);
    try {
      await onUploadAvatar(file);
      setOpen(false);
    } catch (error) {
      onError(error instanceof ImagePreparationError ? new Error(t(IMAGE_MESSAGE_KEYS[error.kind])) : error);
    } finally {
      setBusy(false);
    }
  }

  return (
    <div ref={rootRef} className={['avatar-picker', `avatar-picker--${placement}`].join(' ')}>
      <button
        type="button"
        className={['avatar-picker__trigger', triggerClassName].filter(Boolean).join(' ')}
        aria-label={t('profile.chooseAvatar')}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <img src={currentUrl} alt="" />
      </button>
      {open && (
        <div className="avatar-picker__popover" role="dialog" aria-label={t('profile.chooseAvatar')}>
          <div className="avatar-picker__title">{t('profile.chooseAvatar')}</div>
          <div className="avatar-picker__grid">
            <button
              type="button"
              className="avatar-picker__tile avatar-picker__upload"
              aria-busy={busy || undefined}
              disabled={busy}
              onClick={() => fileRef.current?.click()}
            >
              {!presetSelected && customUrl ? <img src={customUrl} alt="" /> : null}
              <span>{t(!presetSelected && customUrl ? 'common.imageChoiceReplace' : 'common.imageChoiceUpload')}</span>
            </button>
            {assets.map((asset) => (
              <button
                key={asset.blobRef}
                type="button"
                className={['avatar-picker__tile', asset.blobRef === selectedReference || asset.key === selectedReference ? 'is-selected' : null]
                  .filter(Boolean)
                  .join(' ')}
                aria-label={asset.key}
                aria-pressed={asset.blobRef === selectedReference || asset.key === selectedReference}
                onClick={() => void choose(asset.blobRef, asset.url)}
              >
                <img src={asset.url} alt="" />
              </button>
            ))}
          </div>
          <input ref={fileRef} type="file" hidden accept="image/png,image/jpeg,image/webp" onChange={(e) => void upload(e)} />
        </div>
      )}
    </div>
  );
}
