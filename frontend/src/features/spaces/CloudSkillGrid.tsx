// The cloud card grid of the space pages: one card per catalogue entry with its status badges,
// the targets where this device holds the skill (each removable) and the card menu.

import { memo, useLayoutEffect, useMemo, useRef, type ReactNode, type RefObject } from 'react';
import type { CatalogEntry } from '../../cloud';
import { downloadBlob } from '../../cloud/client/endpoints';
import { parseReference, type CloudFileReader } from '../../cloud/media/media';
import { useCover, useSkillIcon } from '../../cloud/media/useSkillIcon';
import { CloudInstallChips, type InstalledTarget } from '../../cloud/install';
import { relativeTime, useTranslation } from '../../i18n';
import { firstLevelOneTag } from '../../i18n/categoryTags';
import { MasonryGrid, SkillCard, type CardAction, type MenuItem } from '../../ui/SkillCard';
import { storedOrDefaultTone } from '../../ui/iconTone';
import { coverWeight } from '../../ui/skillCardModel';

export interface CloudCardParts {
  badges: Array<{ text: string; kind: string }>;
  targets: InstalledTarget[];
  menu: MenuItem[];
  action?: CardAction | null;
}

const NO_PARTS: CloudCardParts = { badges: [], targets: [], menu: [] };

// Files of a cloud skill (an icon stored inside it) are read from the cloud's blobs.
const readCloudFile: CloudFileReader = (file) => downloadBlob(file.blobHash);

// "V2" and "v2" stay as they are; a bare number gets a lower-case v.
export function versionLabel(versionNo: number | string): string {
  const text = String(versionNo);
  return /^[vV]/.test(text) ? text : `v${text}`;
}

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
  pageWorkspaceId: string | null;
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
  function CloudCard({ entry, variant, menuLabel, parts, removingKey, withAdd, latest, pageWorkspaceId }: CloudCardProps) {
    const { t, locale } = useTranslation();
    const { skill, latestVersion } = entry;
    const current = () => latest.current.parts.get(skill.id);
    const category = firstLevelOneTag(skill.tags);
    const workspaceId = skill.workspaceId || pageWorkspaceId;
    const iconUrl = useSkillIcon([
      {
        icon: skill.icon,
        declaredIcon: latestVersion?.manifest.declaredIcon ?? null,
        fileReader: readCloudFile,
        manifest: latestVersion?.manifest ?? null,
        workspaceId,
        skillId: skill.id,
      },
    ]);
    const cover = useCover(skill.cover, workspaceId, skill.id);
    // A cover that failed to load leaves the card with its icon.
    const coverKind = parseReference(skill.cover)?.kind;
    const coverReference = cover.status !== 'failed' && (coverKind === 'blob' || coverKind === 'local') ? skill.cover : null;
    const updated = Date.parse(skill.updatedAt);
    const footer: ReactNode = withAdd ? (
      // Chip clicks stay on the chips instead of opening the card.
      <div className="skill-card__footer-badges">
        <div className="space-card__chips" onClick={(event) => event.stopPropagation()}>
          <CloudInstallChips
            targets={parts.targets}
            showLabel={false}
            removingKey={removingKey}
            onRemove={(target) => latest.current.onRemoveTarget(entry, target)}
            onAdd={() => latest.current.onAddTarget?.(entry)}
          />
        </div>
      </div>
    ) : null;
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
        tone={storedOrDefaultTone(skill.iconTone, latestVersion?.contentHash, skill.slug, skill.id)}
        iconUrl={iconUrl}
        coverReference={coverReference}
        coverUrl={cover.url}
        displayStyle={skill.displayStyle}
        titleExtra={badges}
        tags={category ? [category.slug] : []}
        updatedLabel={Number.isNaN(updated) ? null : t('deviceSkills.badgeUpdated', { time: relativeTime(updated, locale, t('common.justNow')) })}
        versionLabel={latestVersion ? versionLabel(latestVersion.versionNo) : null}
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
    before.pageWorkspaceId === after.pageWorkspaceId &&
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
  workspaceId = null,
}: {
  entries: readonly CatalogEntry[];
  // The space shown, for entries that do not name their own.
  workspaceId?: string | null;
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
  const weights = useMemo(() => entries.map((entry) => coverWeight(entry.skill.cover, entry.skill.displayStyle)), [entries]);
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
          pageWorkspaceId={workspaceId}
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
