// The avatar button with its popover: upload an image or pick one of the service's presets.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../../i18n';
import { ImageChoicePopover } from '../../ui';
import { imageFailureMessageKey } from './prepareImage';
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
  const { assets } = useSystemAssets('user_avatar', open);
  const selected = assets.find((asset) => asset.blobRef === selectedReference || asset.key === selectedReference);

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

  async function upload(file: File) {
    setBusy(true);
    try {
      await onUploadAvatar(file);
      setOpen(false);
    } catch (error) {
      const key = imageFailureMessageKey(error);
      onError(key ? new Error(t(key)) : error);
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
          <ImageChoicePopover
            className="avatar-picker__choices"
            title={t('profile.chooseAvatar')}
            items={assets.map((asset) => ({ key: asset.blobRef, url: asset.url, label: asset.key }))}
            selectedKey={selected?.blobRef ?? null}
            customPreviewUrl={selected ? null : customUrl}
            onSelect={(key) => {
              const asset = assets.find((candidate) => candidate.blobRef === key);
              if (asset) void choose(asset.blobRef, asset.url);
            }}
            onUpload={upload}
            uploading={busy}
            uploadLabel={t('common.imageChoiceUpload')}
            replaceLabel={t('common.imageChoiceReplace')}
            accept="image/png,image/jpeg,image/webp"
          />
        </div>
      )}
    </div>
  );
}
