// The cloud card grid of the space pages: one card per catalogue entry with its status badges,
// the targets where this device holds the skill (each removable) and the card menu.

import type { ReactNode } from 'react';
import type { CatalogEntry } from '../../cloud';
import { CloudInstallChips, type InstalledTarget } from '../../cloud/install';
import { useTranslation } from '../../i18n';
import { firstLevelOneTag, tagLabel } from '../../i18n/categoryTags';
import { MasonryGrid, SkillCard, type CardAction, type MenuItem } from '../../ui/SkillCard';
import { defaultTone } from '../../ui';

export interface CloudCardParts {
  badges: Array<{ text: string; kind: string }>;
  targets: InstalledTarget[];
  menu: MenuItem[];
  action?: CardAction | null;
}

export function CloudSkillGrid({
  entries,
  variant,
  menuLabel,
  partsOf,
  busyTargetKey,
  onRemoveTarget,
  onAddTarget,
  onOpen,
}: {
  entries: readonly CatalogEntry[];
  variant: 'cloud-personal' | 'cloud-team';
  menuLabel: string;
  partsOf: (entry: CatalogEntry) => CloudCardParts;
  busyTargetKey: string | null;
  onRemoveTarget: (entry: CatalogEntry, target: InstalledTarget) => void;
  // Absent when the page offers no install (the add button is then not shown either).
  onAddTarget: ((entry: CatalogEntry) => void) | null;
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
        {onAddTarget && (
          // Chip clicks stay on the chips instead of opening the card.
          <div className="space-card__chips" onClick={(event) => event.stopPropagation()}>
            <CloudInstallChips
              targets={parts.targets}
              showLabel={false}
              removingKey={busyTargetKey?.startsWith(`${skill.id}:`) ? busyTargetKey.slice(skill.id.length + 1) : null}
              onRemove={(target) => onRemoveTarget(entry, target)}
              onAdd={() => onAddTarget(entry)}
            />
          </div>
        )}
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
          action={parts.action ?? null}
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
