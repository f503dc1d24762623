// The dialogs a space page mounts once: the skill's cloud detail and the removal question.

import type { CatalogEntry } from '../../cloud';
import { useTranslation } from '../../i18n';
import { Button, Dialog, PromptDialog } from '../../ui';
import { tagLabel } from '../../i18n/categoryTags';
import type { InstalledTarget } from './installedTargets';

export function CloudSkillDetailDialog({
  entry,
  targets,
  canRemove,
  onRemove,
  onEditInfo,
  onClose,
}: {
  entry: CatalogEntry | null;
  targets: InstalledTarget[];
  canRemove: boolean;
  onRemove: () => void;
  // Offered only where the user may edit the skill's info.
  onEditInfo?: () => void;
  onClose: () => void;
}) {
  const { t, locale, formatDateTime } = useTranslation();
  if (!entry) return null;
  const { skill, latestVersion } = entry;
  const files = latestVersion?.manifest.files ?? [];
  return (
    <Dialog
      open
      title={skill.name}
      titleAccessory={latestVersion ? <span className="skill-card__badge space-detail__version">v{latestVersion.versionNo}</span> : undefined}
      description={skill.description || '—'}
      className="space-detail"
      onClose={onClose}
      actions={
        <>
          {onEditInfo && <Button onClick={onEditInfo}>{t('deviceSkills.editCloudInfoAction')}</Button>}
          {canRemove && (
            <Button variant="danger" onClick={onRemove}>
              {t('skillDetail.removeWorkspace')}
            </Button>
          )}
          <Button onClick={onClose}>{t('common.closeDialog')}</Button>
        </>
      }
    >
      {skill.tags.length > 0 && (
        <div className="skill-card__footer-badges space-detail__tags">
          {skill.tags.map((slug) => (
            <span key={slug} className="skill-card__badge">
              {tagLabel(slug, locale)}
            </span>
          ))}
        </div>
      )}
      <p className="space-detail__meta">{formatDateTime(skill.updatedAt)}</p>
      {targets.length > 0 && (
        <p className="space-detail__meta">
          {t('personalSkills.installedTargets')}: {targets.map((target) => target.name).join('、')}
        </p>
      )}
      {files.length > 0 && (
        <section className="space-detail__files" aria-label={t('skillDetail.files')}>
          <h3>
            {t('skillDetail.files')} · {t('skillDetail.fileCount', { count: files.length })}
          </h3>
          <ul>
            {files.map((file) => (
              <li key={file.path}>
                <span>{file.path}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
    </Dialog>
  );
}

export function RemovalQuestion({
  kind,
  open,
  pendingAction,
  busy,
  onClose,
  onResolve,
}: {
  kind: 'personal' | 'team';
  open: boolean;
  pendingAction: 'detach' | 'purge' | null;
  busy: boolean;
  onClose: () => void;
  onResolve: (action: 'detach' | 'purge') => void;
}) {
  const { t } = useTranslation();
  return (
    <PromptDialog
      open={open}
      title={t(kind === 'personal' ? 'personalSkills.removeTitle' : 'teamSkills.removeTitle')}
      description={t('spaceRemoval.description')}
      cancelLabel={t('personalSkills.cancel')}
      confirmLabel={t('spaceRemoval.detach')}
      confirmVariant="secondary"
      busy={busy && pendingAction === 'detach'}
      confirmDisabled={busy}
      dangerAction={{ label: t('spaceRemoval.purge'), busy: busy && pendingAction === 'purge', onClick: () => onResolve('purge') }}
      onClose={onClose}
      onConfirm={() => onResolve('detach')}
    />
  );
}
