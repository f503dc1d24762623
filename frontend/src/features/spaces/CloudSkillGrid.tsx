// The cloud card grid of the space pages: one card per catalogue entry with its status badges,
// the targets where this device holds the skill (each removable) and the card menu.

import type { ReactNode } from 'react';
import type { CatalogEntry } from '../../cloud';
import { useTranslation } from '../../i18n';
import { firstLevelOneTag, tagLabel } from '../../i18n/categoryTags';
import { MasonryGrid, SkillCard, type MenuItem } from '../../ui/SkillCard';
import { defaultTone } from '../../ui/skillCardModel';
import type { InstalledTarget } from './installedTargets';

export interface CloudCardParts {
  badges: Array<{ text: string; kind: string }>;
  targets: InstalledTarget[];
  menu: MenuItem[];
}

function TargetChips({
  skillId,
  skillName,
  targets,
  busyKey,
  onRemove,
}: {
  skillId: string;
  skillName: string;
  targets: InstalledTarget[];
  // "cloud skill id:target key" of the one removal that runs, if any.
  busyKey: string | null;
  onRemove: (target: InstalledTarget) => void;
}) {
  const { t } = useTranslation();
  if (targets.length === 0) return null;
  return (
    <ul className="cloud-install-chips" aria-label={`${skillName} · ${t('personalSkills.installedTargets')}`}>
      {targets.map((target) => (
        <li key={target.key} className="cloud-install-chips__chip" data-target-key={target.key}>
          <span className="cloud-install-chips__name">{target.name}</span>
          <button
            type="button"
            className="cloud-install-chips__remove"
            aria-label={t('personalSkills.removeTarget', { name: target.name })}
            disabled={busyKey !== null}
            aria-busy={busyKey === `${skillId}:${target.key}` || undefined}
            onClick={(event) => {
              event.stopPropagation();
              onRemove(target);
            }}
          >
            <i className="iconfont icon-x-bold" aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function CloudSkillGrid({
  entries,
  variant,
  menuLabel,
  partsOf,
  busyTargetKey,
  onRemoveTarget,
  onOpen,
}: {
  entries: readonly CatalogEntry[];
  variant: 'cloud-personal' | 'cloud-team';
  menuLabel: string;
  partsOf: (entry: CatalogEntry) => CloudCardParts;
  busyTargetKey: string | null;
  onRemoveTarget: (entry: CatalogEntry, target: InstalledTarget) => void;
  onOpen: (entry: CatalogEntry) => void;
}) {
  const { locale } = useTranslation();
  const cards = entries.map((entry) => {
    const { skill, latestVersion } = entry;
    const parts = partsOf(entry);
    const category = firstLevelOneTag(skill.tags);
    const footer: ReactNode = (
      <div className="skill-card__footer-badges">
        {latestVersion && <span className="skill-card__badge">v{latestVersion.versionNo}</span>}
        {category && <span className="skill-card__badge">{tagLabel(category.slug, locale)}</span>}
        <TargetChips
          skillId={skill.id}
          skillName={skill.name}
          targets={parts.targets}
          busyKey={busyTargetKey}
          onRemove={(target) => onRemoveTarget(entry, target)}
        />
      </div>
    );
    const badges =
      parts.badges.length > 0
        ? parts.badges.map((badge) => (
            <span key={badge.text} className={`skill-status-badge skill-status-badge--${badge.kind}`}>
              {badge.text}
            </span>
          ))
        : null;
    return {
      key: skill.id,
      node: (
        <SkillCard
          variant={variant}
          name={skill.name}
          description={skill.description || '—'}
          tone={skill.iconTone ?? defaultTone(skill.name)}
          titleExtra={badges}
          footerLeft={footer}
          menu={parts.menu.length > 0 ? { label: menuLabel, items: parts.menu } : null}
          onOpen={() => onOpen(entry)}
        />
      ),
    };
  });
  return <MasonryGrid cards={cards} weights={entries.map((entry) => 1 + Math.min(3, Math.ceil((entry.skill.description?.length ?? 0) / 60)))} />;
}

export function SkeletonCards({ label }: { label: string }) {
  return (
    <div className="space-skeletons" role="status" aria-label={label}>
      {Array.from({ length: 6 }, (_, index) => (
        <div key={index} className="space-skeletons__card" aria-hidden="true">
          <span className="space-skeletons__icon" />
          <span className="space-skeletons__line" />
          <span className="space-skeletons__line space-skeletons__line--short" />
        </div>
      ))}
    </div>
  );
}
