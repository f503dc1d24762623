// Asked before a scanned skill is uploaded when the target space already holds a skill that looks
// like it: overwrite that cloud skill (keeping its history) or create a new one.

import type { SimilarityCandidate, SimilarityReason } from '../../cloud/upload';
import { useTranslation } from '../../i18n';
import { Button, defaultTone, Dialog } from '../../ui';
import { SkillIcon } from '../../ui/SkillCard';
import { useSkillIcon } from '../../cloud/media';

const REASONS: Record<SimilarityReason, string> = {
  exact_content: 'skills.similarConflictReasonExactContent',
  same_slug: 'skills.similarConflictReasonSameSlug',
  same_name: 'skills.similarConflictReasonSameName',
};

export interface SimilarSkillDialogProps {
  conflict: { localSkillName: string; candidate: SimilarityCandidate } | null;
  spaceLabel: string;
  // While the candidate's preview loads nothing can be chosen and the dialog stays.
  loading: boolean;
  onView: () => void;
  onOverwrite: (cloudSkillId: string) => void;
  onCreateNew: () => void;
  onClose: () => void;
}

export function SimilarSkillDialog({ conflict, spaceLabel, loading, onView, onOverwrite, onCreateNew, onClose }: SimilarSkillDialogProps) {
  const { t } = useTranslation();
  const item = conflict?.candidate.catalogItem ?? null;
  const iconUrl = useSkillIcon([
    {
      icon: item?.skill.icon ?? null,
      declaredIcon: item?.latestVersion?.manifest.declaredIcon ?? null,
      rootPath: null,
      workspaceId: item?.skill.workspaceId ?? null,
      skillId: item?.skill.id ?? null,
    },
  ]);
  if (!conflict || !item) return null;
  return (
    <Dialog
      open
      title={t('skills.similarConflictTitle')}
      description={t('skills.similarConflictDescription', {
        localName: conflict.localSkillName,
        space: spaceLabel,
        cloudName: item.skill.name,
      })}
      onClose={onClose}
      closeDisabled={loading}
      className="similar-skill-dialog"
      actions={
        <>
          <Button variant="secondary" disabled={loading} busy={loading} onClick={onView}>
            {t('skills.viewSimilar')}
          </Button>
          <Button variant="secondary" disabled={loading} onClick={() => onOverwrite(item.skill.id)}>
            {t('skills.overwriteExisting')}
          </Button>
          <Button variant="primary" disabled={loading} onClick={onCreateNew}>
            {t('skills.createNew')}
          </Button>
        </>
      }
    >
      <div className="similar-skill-dialog__candidate">
        <span className="skill-card__icon-slot">
          <SkillIcon
            name={item.skill.name}
            tone={item.skill.iconTone ?? defaultTone(item.latestVersion?.contentHash || item.skill.slug)}
            url={iconUrl}
            letterClass="skill-card__icon"
            imageClass="skill-card__icon skill-card__icon--image"
          />
        </span>
        <div className="similar-skill-dialog__text">
          <strong className="similar-skill-dialog__name">{item.skill.name}</strong>
          <p className="similar-skill-dialog__description">{item.skill.description || t('skillItem.noDescription')}</p>
          <span className="skill-card__badge">{t(REASONS[conflict.candidate.reason])}</span>
        </div>
      </div>
      <p className="similar-skill-dialog__note">{t('skills.overwriteKeepsHistory')}</p>
    </Dialog>
  );
}
