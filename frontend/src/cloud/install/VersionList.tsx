// The versions section of the detail dialog: the cloud versions newest first, the current one
// marked and open, the others opening on a click, Enter or Space to show their release notes.

import { useState } from 'react';
import type { CloudVersion } from '../client/records';
import { useTranslation } from '../../i18n';
import { Button } from '../../ui';

// Local time as "YYYY.MM.DD HH:mm"; nothing for a text that is not a date.
export function versionTime(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}.${two(date.getMonth() + 1)}.${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function newestFirst(versions: readonly CloudVersion[]): CloudVersion[] {
  return [...versions].sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}

// The version a device skill is based on (by id or number), else the newest.
export function currentVersionId(sorted: readonly CloudVersion[], baseVersion: string | null | undefined): string | null {
  const base = sorted.find((version) => !!baseVersion && (version.id === baseVersion || String(version.versionNo) === baseVersion));
  return (base ?? sorted[0])?.id ?? null;
}

export function VersionList({
  versions,
  currentId,
  showAuthor,
  onSwitch,
}: {
  versions: readonly CloudVersion[];
  currentId: string | null;
  showAuthor: boolean;
  onSwitch?: (version: CloudVersion) => void;
}) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  if (versions.length === 0) return <p className="skill-detail__hint">{t('deviceSkills.loadingDetails')}</p>;
  const toggle = (id: string) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  return (
    <ul className="skill-detail__versions">
      {versions.map((version) => {
        const current = version.id === currentId;
        const open = current || expanded.has(version.id);
        const notes = version.releaseNotes?.trim();
        return (
          <li key={version.id} className="skill-detail__version space-detail__version">
            <div
              className="space-detail__version-row"
              role={current ? undefined : 'button'}
              tabIndex={current ? undefined : 0}
              aria-expanded={current ? undefined : open}
              onClick={current ? undefined : () => toggle(version.id)}
              onKeyDown={
                current
                  ? undefined
                  : (event) => {
                      if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
                      event.preventDefault();
                      toggle(version.id);
                    }
              }
            >
              {current ? (
                <span className="space-detail__version-dot" aria-hidden="true" />
              ) : (
                <i className={`iconfont ${open ? 'icon-chevron-down-bold' : 'icon-chevron-right-bold'}`} aria-hidden="true" />
              )}
              <span className="skill-detail__version-no">v {version.versionNo}</span>
              {current ? (
                <span className="skill-card__badge">{t('skillDetail.versionCurrent')}</span>
              ) : onSwitch ? (
                <Button
                  size="small"
                  variant="secondary"
                  onClick={(event) => {
                    // Switching is its own action: the row does not open or close with it.
                    event.stopPropagation();
                    onSwitch(version);
                  }}
                >
                  {t('skillDetail.switchVersion')}
                </Button>
              ) : null}
              {showAuthor && version.createdByDisplayName && <span>{t('skillDetail.versionAuthor', { name: version.createdByDisplayName })}</span>}
              <span className="space-detail__version-time">{versionTime(version.createdAt)}</span>
            </div>
            {open && <p className="skill-detail__version-notes">{notes || t('skillDetail.versionNotesEmpty')}</p>}
          </li>
        );
      })}
    </ul>
  );
}
