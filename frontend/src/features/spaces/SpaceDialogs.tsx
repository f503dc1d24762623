// The dialogs a space page mounts once: the skill's cloud detail and the removal question.

import { useContext, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useErrorPrompt, type CatalogEntry, type CloudVersion } from '../../cloud';
import { listSkillVersions } from '../../cloud/client/endpoints';
import { useTranslation } from '../../i18n';
import { useWorkspaceStore } from '../../stores';
import { CloudInstallChips } from '../../cloud/install';
import { Button, PromptDialog, Tooltip } from '../../ui';
import type { CardAction } from '../../ui/SkillCard';
import { removingTargetKey } from './CloudSkillGrid';
import { CloudDetailRenderer } from './cloudDetail';
import type { InstalledTarget } from './installedTargets';
import type { SpaceSkillActions } from './skillActions';

// Local time as "YYYY.MM.DD HH:mm"; nothing for a text that is not a date.
export function versionTime(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}.${two(date.getMonth() + 1)}.${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

// The skill's versions, newest first; null while they load and "failed" when the listing failed
// (the failure is reported once through `onFailure`).
function useCloudVersions(entry: CatalogEntry | null, onFailure: (error: unknown) => void): CloudVersion[] | 'failed' | null {
  const workspaceId = entry?.skill.workspaceId ?? null;
  const skillId = entry?.skill.id ?? null;
  const [loaded, setLoaded] = useState<{ skillId: string; versions: CloudVersion[] | 'failed' } | null>(null);
  const failure = useRef(onFailure);
  useLayoutEffect(() => {
    failure.current = onFailure;
  });
  useEffect(() => {
    if (!workspaceId || !skillId) return;
    let live = true;
    listSkillVersions(workspaceId, skillId)
      .then(
        (versions) =>
          live &&
          setLoaded({ skillId, versions: [...versions].sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0)) }),
      )
      .catch((error: unknown) => {
        if (!live) return;
        setLoaded({ skillId, versions: 'failed' });
        failure.current(error);
      });
    return () => {
      live = false;
    };
  }, [workspaceId, skillId]);
  return loaded && loaded.skillId === skillId ? loaded.versions : null;
}

function CloudVersions({ versions, showAuthor }: { versions: CloudVersion[] | 'failed' | null; showAuthor: boolean }) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  if (versions === 'failed') return <p className="skill-detail__hint">{t('skills.loadDetailFailed')}</p>;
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

// The trial button of the detail: a disabled reason keeps it clickable for its tooltip, but a
// click then does nothing; while the trial runs it is disabled.
function TrialButton({ action }: { action: CardAction }) {
  const { t } = useTranslation();
  const blocked = !!action.disabled;
  return (
    <Tooltip content={action.disabledReason || t('deviceSkills.tryCloudSkillHint')} openDelay={500} disabled={action.busy}>
      <Button
        variant="primary"
        busy={action.busy}
        aria-disabled={blocked || undefined}
        className={blocked ? 'space-detail__trial is-blocked' : 'space-detail__trial'}
        onClick={() => {
          if (!blocked) action.onClick?.();
        }}
      >
        {t('deviceSkills.tryCloudSkill')}
      </Button>
    </Tooltip>
  );
}

// The cloud detail of a space card: the latest version's files and SKILL.md, the skill's versions,
// where this device holds it (removable, with the add button of the cards), and the page's actions
// on the skill, each only where the page offers it.
export function CloudSkillDetailDialog({
  kind,
  entry,
  actions,
  targets,
  busyTargetKey,
  onClose,
}: {
  kind: 'personal' | 'team';
  entry: CatalogEntry | null;
  actions: SpaceSkillActions;
  targets: InstalledTarget[];
  busyTargetKey: string | null;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const versions = useCloudVersions(entry, (error) => showErrorPrompt(error, t('skills.loadDetailFailed'), { flow: `${kind}-load-detail` }));
  const workspaceType = useWorkspaceStore((state) => state.workspaces.find((w) => w.id === entry?.skill.workspaceId)?.workspaceType ?? null);
  const renderDetail = useContext(CloudDetailRenderer);
  if (!entry || !renderDetail) return null;
  const { share, trial, editInfo, publishToTeam } = actions;
  const remove = actions.removal(entry);
  return renderDetail({
    entry,
    onClose,
    titleActions: share && (
      <Button size="small" onClick={() => share(entry)}>
        {t('deviceSkills.share')}
      </Button>
    ),
    targets: (
      <div className="space-detail__targets">
        <CloudInstallChips
          targets={targets}
          showLabel={false}
          removingKey={removingTargetKey(busyTargetKey, entry.skill.id)}
          onRemove={(target) => actions.removeTarget(entry, target)}
          onAdd={() => actions.install(entry)}
        />
      </div>
    ),
    actions: (
      <>
        {editInfo && <Button onClick={() => editInfo(entry)}>{t('deviceSkills.editCloudInfoAction')}</Button>}
        {trial && <TrialButton action={trial(entry)} />}
        {publishToTeam && <Button onClick={() => publishToTeam(entry)}>{t('skillDetail.publishToTeam')}</Button>}
        {remove && (
          <Button variant="danger" onClick={remove}>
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
