// A small dialog that shows only a skill's SKILL.md, for a quick look at a skill before choosing
// it (adding a skill from a space, comparing a similar skill).

import { useEffect, useState } from 'react';
import { readSkillFile, type SkillManifest } from '../../bridge';
import { useTranslation } from '../../i18n';
import { defaultTone, Dialog } from '../../ui';
import { skillDocumentPath } from './fileTree';
import { Markdown } from './Markdown';
import { splitFrontMatter } from './markdown';
import { SkillIcon } from '../../ui/SkillCard';
import { useSkillIcon } from '../../cloud/media';

export interface SkillPreview {
  id: string;
  name: string;
  icon?: string | null;
  iconTone?: number | null;
  manifest: SkillManifest;
}

export interface SkillPreviewDialogProps {
  detail: SkillPreview | null;
  // Reads one manifest file from somewhere other than this computer (a cloud version's blobs).
  fileReader?: (path: string) => Promise<Uint8Array>;
  iconWorkspaceId?: string | null;
  iconSkillId?: string | null;
  onClose: () => void;
}

type Read = { key: string; text: string | null; error: string | null };

const decoder = new TextDecoder('utf-8');

export function SkillPreviewDialog({ detail, fileReader, iconWorkspaceId, iconSkillId, onClose }: SkillPreviewDialogProps) {
  const { t } = useTranslation();
  const documentPath = detail ? skillDocumentPath(detail.manifest.files) : null;
  const key = detail && documentPath ? `${detail.id}\u0000${documentPath}` : '';
  const [read, setRead] = useState<Read | null>(null);
  const iconUrl = useSkillIcon([
    {
      icon: detail?.icon ?? null,
      declaredIcon: detail?.manifest.declaredIcon ?? null,
      // Files that come from elsewhere have no folder here to read the icon from.
      rootPath: fileReader ? null : (detail?.manifest.rootPath ?? null),
      fileReader: fileReader ? (file) => fileReader(file.path) : null,
      manifest: detail?.manifest ?? null,
      workspaceId: iconWorkspaceId ?? null,
      skillId: iconSkillId ?? null,
    },
  ]);

  useEffect(() => {
    if (!detail || !documentPath) return;
    let live = true;
    const bytes = fileReader ? fileReader(documentPath) : readSkillFile({ rootPath: detail.manifest.rootPath, relativePath: documentPath });
    bytes
      .then((value) => live && setRead({ key, text: decoder.decode(value), error: null }))
      .catch((error: unknown) => {
        if (!live) return;
        const message = error instanceof Error ? error.message : String(error);
        setRead({ key, text: null, error: `${t('deviceSkills.detailReadFailed')}: ${message}` });
      });
    return () => {
      live = false;
    };
    // The key names the skill and its document; the reader and manifest of one skill do not change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  if (!detail) return null;
  const current = read?.key === key ? read : null;
  let body = null;
  if (documentPath) {
    if (!current) body = <p className="skill-detail__hint">{t('deviceSkills.loadingDetails')}</p>;
    else if (current.error) body = <p className="skill-detail__error">{current.error}</p>;
    else body = <Markdown source={splitFrontMatter(current.text ?? '', false).body} />;
  }

  return (
    <Dialog
      open
      className="skill-preview-dialog"
      onClose={onClose}
      title={
        <span className="skill-preview-dialog__title">
          <span className="skill-preview-dialog__icon">
            <SkillIcon
              name={detail.name}
              tone={detail.iconTone && detail.iconTone > 0 ? detail.iconTone : defaultTone(detail.manifest.contentHash || detail.id)}
              url={iconUrl}
              letterClass="skill-card__icon"
              imageClass="skill-card__icon skill-card__icon--image"
            />
          </span>
          {detail.name}
        </span>
      }
    >
      <div className="skill-preview-dialog__body">{body}</div>
    </Dialog>
  );
}
