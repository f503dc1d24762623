// A grid of images to choose from, with an optional upload tile first. The tile shows the custom
// image once there is one (given by the host, or answered by the last upload), and while it does no
// preset counts as chosen.

import { useRef, useState, type CSSProperties, type ChangeEvent, type ReactNode } from 'react';
import { PlusGlyph } from './icons';
import './ImageChoicePopover.css';

export interface ImageChoiceItem {
  key: string;
  url: string;
  label?: string;
}

export interface ImageChoicePopoverProps {
  title: ReactNode;
  items: readonly ImageChoiceItem[];
  selectedKey?: string | null;
  customPreviewUrl?: string | null;
  onSelect(key: string): void;
  onUpload?(file: File): Promise<string | null | undefined | void> | string | null | undefined | void;
  showUpload?: boolean;
  uploading?: boolean;
  uploadLabel?: string;
  replaceLabel?: string;
  columns?: number;
  accept?: string;
  footer?: ReactNode;
  className?: string;
}

export function ImageChoicePopover({
  title,
  items,
  selectedKey = null,
  customPreviewUrl = null,
  onSelect,
  onUpload,
  showUpload = true,
  uploading = false,
  uploadLabel,
  replaceLabel,
  columns,
  accept = 'image/*',
  footer,
  className,
}: ImageChoicePopoverProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const [uploadedPreview, setUploadedPreview] = useState<string | null>(null);
  // Choosing an item forgets the custom image; the host's address counts again once it changes.
  const [forgottenCustom, setForgottenCustom] = useState<string | null>(null);
  const hostPreview = customPreviewUrl && customPreviewUrl !== forgottenCustom ? customPreviewUrl : null;
  const preview = showUpload ? hostPreview || uploadedPreview : null;

  async function chosen(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file || !onUpload) return;
    const answered = await onUpload(file);
    if (typeof answered === 'string' && answered) setUploadedPreview(answered);
  }

  const style = columns ? ({ '--tile-columns': columns } as CSSProperties) : undefined;
  return (
    <div className={['ui-image-choice', className].filter(Boolean).join(' ')} style={style}>
      <div className="ui-image-choice__title">{title}</div>
      <div className="ui-image-choice__grid">
        {showUpload && (
          <>
            <input ref={inputRef} type="file" hidden accept={accept} onChange={(event) => void chosen(event)} />
            <button
              type="button"
              className={['ui-image-choice__tile', 'ui-image-choice__upload', preview ? 'is-selected' : null].filter(Boolean).join(' ')}
              aria-label={preview ? replaceLabel : uploadLabel}
              aria-busy={uploading || undefined}
              disabled={uploading}
              onClick={() => inputRef.current?.click()}
            >
              {preview ? (
                <>
                  <img src={preview} alt="" />
                  <span className="ui-image-choice__replace">{replaceLabel}</span>
                </>
              ) : (
                <PlusGlyph />
              )}
            </button>
          </>
        )}
        {items.map((item) => {
          const pressed = !preview && item.key === selectedKey;
          return (
            <button
              key={item.key}
              type="button"
              className={['ui-image-choice__tile', pressed ? 'is-selected' : null].filter(Boolean).join(' ')}
              aria-label={item.label ?? item.key}
              aria-pressed={pressed}
              onClick={() => {
                setUploadedPreview(null);
                setForgottenCustom(customPreviewUrl);
                onSelect(item.key);
              }}
            >
              <img src={item.url} alt="" />
            </button>
          );
        })}
      </div>
      {footer ? <div className="ui-image-choice__footer">{footer}</div> : null}
    </div>
  );
}
