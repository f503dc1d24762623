// The dialogs a space page mounts once: the skill's cloud detail and the removal question.

import { useContext, useEffect, useState } from 'react';
import type { CatalogEntry, CloudVersion } from '../../cloud';
import { listSkillVersions } from '../../cloud/client/endpoints';
import { useTranslation } from '../../i18n';
import { useWorkspaceStore } from '../../stores';
import { Button, PromptDialog } from '../../ui';
import { CloudDetailRenderer } from './cloudDetail';
import type { InstalledTarget } from './installedTargets';

// Local time as "YYYY.MM.DD HH:mm"; nothing for a text that is not a date.
export function versionTime(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}.${two(date.getMonth() + 1)}.${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

function useCloudVersions(entry: CatalogEntry | null): CloudVersion[] | null {
  const workspaceId = entry?.skill.workspaceId ?? null;
  const skillId = entry?.skill.id ?? null;
  const [loaded, setLoaded] = useState<{ skillId: string; versions: CloudVersion[] } | null>(null);
  useEffect(() => {
    if (!workspaceId || !skillId) return;
    let live = true;
    listSkillVersions(workspaceId, skillId)
      .then(
        (versions) =>
          live &&
          setLoaded({ skillId, versions: [...versions].sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0)) }),
      )
      .catch(() => live && setLoaded({ skillId, versions: [] }));
    return () => {
      live = false;
    };
  }, [workspaceId, skillId]);
  return loaded && loaded.skillId === skillId ? loaded.versions : null;
}

function CloudVersions({ versions, showAuthor }: { versions: CloudVersion[] | null; showAuthor: boolean }) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  if (!versions || versions.length === 0) return <p className="skill-detail__hint">{t('deviceSkills.loadingDetails')}</p>;
  const toggle = (id: string) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  return (
    <ul className="skill-detail__versions">
      {versions.map((version, index) => {
        const current = index === 0;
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
                      if (event.key !== 'Enter' && event.key !== ' ') return;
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
              {current && <span className="skill-card__badge">{t('skillDetail.currentVersion')}</span>}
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

// The cloud detail of a space card: the latest version's files and SKILL.md, the skill's versions,
// where this device holds it, and its removal from the space.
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
  const { t } = useTranslation();
  const versions = useCloudVersions(entry);
  const workspaceType = useWorkspaceStore((state) => state.workspaces.find((w) => w.id === entry?.skill.workspaceId)?.workspaceType ?? null);
  const renderDetail = useContext(CloudDetailRenderer);
  if (!entry || !renderDetail) return null;
  return renderDetail({
    entry,
    onClose,
    actions: (
      <>
        {onEditInfo && <Button onClick={onEditInfo}>{t('deviceSkills.editCloudInfoAction')}</Button>}
        {targets.length > 0 && (
          <span className="space-detail__targets">
            {t('personalSkills.installedTargets')}: {targets.map((target) => target.name).join('、')}
          </span>
        )}
        {canRemove && (
          <Button variant="danger" onClick={onRemove}>
            {t('skillDetail.removeWorkspace')}
          </Button>
        )}
      </>
    ),
    versions: <CloudVersions versions={versions} showAuthor={workspaceType !== null && workspaceType !== 'personal'} />,
  });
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
