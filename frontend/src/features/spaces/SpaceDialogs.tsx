// The dialogs a space page mounts once: the skill's cloud detail and the removal question.

import { useContext, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useErrorPrompt, type CatalogEntry, type CloudVersion } from '../../cloud';
import { listSkillVersions } from '../../cloud/client/endpoints';
import { useTranslation } from '../../i18n';
import { useWorkspaceStore } from '../../stores';
import { CloudInstallChips } from '../../cloud/install';
import { Button, PromptDialog, Tooltip } from '../../ui';
import type { CardAction } from '../../ui/SkillCard';
import { newestFirst, VersionList } from '../../cloud/install';
import { removingTargetKey } from './CloudSkillGrid';
import { CloudDetailRenderer } from './cloudDetail';
import type { InstalledTarget } from './installedTargets';
import type { SpaceSkillActions } from './skillActions';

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
      .then((versions) => live && setLoaded({ skillId, versions: newestFirst(versions) }))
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
  if (versions === 'failed') return <p className="skill-detail__hint">{t('skills.loadDetailFailed')}</p>;
  if (!versions) return <p className="skill-detail__hint">{t('deviceSkills.loadingDetails')}</p>;
  return <VersionList versions={versions} currentId={versions[0]?.id ?? null} showAuthor={showAuthor} />;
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
