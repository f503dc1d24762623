// The cloud card grid of the space pages: one card per catalogue entry with its status badges,
// the targets where this device holds the skill (each removable) and the card menu.

import { memo, useLayoutEffect, useMemo, useRef, type ReactNode, type RefObject } from 'react';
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

const NO_PARTS: CloudCardParts = { badges: [], targets: [], menu: [] };

interface CardHandlers {
  parts: Map<string, CloudCardParts>;
  onRemoveTarget: (entry: CatalogEntry, target: InstalledTarget) => void;
  onAddTarget: ((entry: CatalogEntry) => void) | null;
  onOpen: (entry: CatalogEntry) => void;
}

interface CloudCardProps {
  entry: CatalogEntry;
  variant: 'cloud-personal' | 'cloud-team';
  menuLabel: string;
  parts: CloudCardParts;
  removingKey: string | null;
  withAdd: boolean;
  latest: RefObject<CardHandlers>;
}

// Equal as data: functions are taken as equal, since a card calls the page's newest ones anyway.
function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a === 'function' && typeof b === 'function') return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  return keys.length === Object.keys(right).length && keys.every((key) => sameData(left[key], right[key]));
}

// A page renders again for many reasons (members answered, a refresh ended, a dialog opened): a
// card draws again only when what it shows changed. Its buttons call the handlers of the page's
// newest render, read at the moment of the click.
const CloudCard = memo(
  function CloudCard({ entry, variant, menuLabel, parts, removingKey, withAdd, latest }: CloudCardProps) {
    const { locale } = useTranslation();
    const { skill, latestVersion } = entry;
    const current = () => latest.current.parts.get(skill.id);
    const category = firstLevelOneTag(skill.tags);
    const footer: ReactNode = (
      <div className="skill-card__footer-badges">
        {latestVersion && <span className="skill-card__badge">v{latestVersion.versionNo}</span>}
        {category && <span className="skill-card__badge">{tagLabel(category.slug, locale)}</span>}
        {withAdd && (
          // Chip clicks stay on the chips instead of opening the card.
          <div className="space-card__chips" onClick={(event) => event.stopPropagation()}>
            <CloudInstallChips
              targets={parts.targets}
              showLabel={false}
              removingKey={removingKey}
              onRemove={(target) => latest.current.onRemoveTarget(entry, target)}
              onAdd={() => latest.current.onAddTarget?.(entry)}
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
    const action = parts.action ? { ...parts.action, onClick: () => current()?.action?.onClick?.() } : null;
    const items = parts.menu.map((item, index) => ({ ...item, onSelect: () => current()?.menu[index]?.onSelect() }));
    return (
      <SkillCard
        variant={variant}
        name={skill.name}
        description={skill.description || '—'}
        tone={skill.iconTone ?? defaultTone(skill.name)}
        titleExtra={badges}
        footerLeft={footer}
        action={action}
        menu={items.length > 0 ? { label: menuLabel, items } : null}
        onOpen={() => latest.current.onOpen(entry)}
      />
    );
  },
  (before, after) =>
    before.entry === after.entry &&
    before.variant === after.variant &&
    before.menuLabel === after.menuLabel &&
    before.removingKey === after.removingKey &&
    before.withAdd === after.withAdd &&
    before.latest === after.latest &&
    sameData(before.parts, after.parts),
);

// The page marks the target being removed as "<cloud skill id>:<target key>"; this answers the
// target key when it belongs to the given skill.
export function removingTargetKey(busyTargetKey: string | null, skillId: string): string | null {
  return busyTargetKey?.startsWith(`${skillId}:`) ? busyTargetKey.slice(skillId.length + 1) : null;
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
  const parts = new Map(entries.map((entry) => [entry.skill.id, partsOf(entry)]));
  const latest = useRef<CardHandlers>({ parts, onRemoveTarget, onAddTarget, onOpen });
  useLayoutEffect(() => {
    latest.current = { parts, onRemoveTarget, onAddTarget, onOpen };
  });
  // The weights change only with the entries: the placement is not computed again on every render.
  const weights = useMemo(() => entries.map((entry) => 1 + Math.min(3, Math.ceil((entry.skill.description?.length ?? 0) / 60))), [entries]);
  const cards = entries.map((entry) => {
    const id = entry.skill.id;
    return {
      key: id,
      node: (
        <CloudCard
          entry={entry}
          variant={variant}
          menuLabel={menuLabel}
          parts={parts.get(id) ?? NO_PARTS}
          removingKey={removingTargetKey(busyTargetKey, id)}
          withAdd={onAddTarget !== null}
          latest={latest}
        />
      ),
    };
  });
  return <MasonryGrid cards={cards} weights={weights} />;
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
