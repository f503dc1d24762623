// The dialogs of the device page's deployment flows: where to install or copy a skill, the name
// clash, the removals and uninstalls, a replaced link and a project's divergence. What they show
// and what their buttons do come from the flows.

import { useTranslation } from '../../i18n';
import { Button, Dialog, PromptDialog } from '../../ui';
import { TargetDialog } from '../../ui/TargetDialog';
import type { DeploymentFlows } from './useDeploymentFlows';

const folderIcon = <i className="iconfont icon-wenjianjia" aria-hidden="true" />;

export function DeploymentDialogs({ flows }: { flows: DeploymentFlows }) {
  const { t } = useTranslation();
  return (
    <>
      <TargetDialog
        open={flows.install !== null && flows.clash === null}
        title={
          flows.install?.copy
            ? t('deviceSkills.copySkillTitle')
            : t('deviceSkills.addDeploymentTitle', { name: flows.install?.record.skill.name ?? '' })
        }
        description={flows.install?.copy ? t('deviceSkills.copySkillDescription') : t('deviceSkills.addDeploymentDescription')}
        options={flows.installOptions.map((option) => (option.kind === 'project' ? { ...option, icon: folderIcon } : option))}
        selectionMode="multi"
        selectedKeys={flows.selected}
        onSelectionChange={flows.toggleTarget}
        agentGroupLabel={t('nav.agents')}
        projectGroupLabel={t('deviceSkills.addSkillTargetGroupProjects')}
        busy={flows.installBusy}
        confirmLabel={flows.install?.copy ? t('deviceSkills.copySkillConfirm') : t('deviceSkills.confirmAddDeployment')}
        cancelLabel={t('deviceSkills.cancel')}
        emptyMessage={flows.install?.focus === 'project' ? t('deviceSkills.addDeploymentNoProjectTargets') : t('deviceSkills.addDeploymentNoTargets')}
        onClose={flows.closeInstall}
        onConfirm={flows.confirmInstall}
      />
      <PromptDialog
        open={flows.clash !== null}
        title={t('deviceSkills.slugConflictTitle')}
        description={t('deviceSkills.slugConflictDescription')}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.slugConflictReplace')}
        busy={flows.installBusy}
        onClose={flows.closeClash}
        onConfirm={flows.replaceOnClash}
      />
      <PromptDialog
        open={flows.removal !== null}
        title={t('deviceSkills.removeProjectDeploymentConfirmTitle')}
        description={t('deviceSkills.removeProjectDeploymentConfirmMessage', { name: flows.removal?.record.skill.name ?? '' })}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.confirmRemoveProjectDeployment')}
        confirmVariant="danger"
        busy={flows.busy}
        onClose={flows.closeRemoval}
        onConfirm={flows.confirmRemoval}
      />
      <PromptDialog
        open={flows.libraryRemoval !== null}
        title={t('deviceSkills.uninstallConfirmTitle')}
        description={t('deviceSkills.removeFromLibraryConfirmMessage', { name: flows.libraryRemoval?.skill.name ?? '' })}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.uninstall')}
        confirmVariant="danger"
        busy={flows.busy}
        onClose={flows.closeLibraryRemoval}
        onConfirm={flows.confirmLibraryRemoval}
      >
        {flows.libraryRemoval?.library && flows.libraryRemoval.library.deployments.length > 0 && (
          <div className="device-skills__delete-targets">
            <p>{t('deviceSkills.deleteTargetsIntro')}</p>
            <ul>
              {flows.libraryRemoval.library.deployments.map((d) => (
                <li key={d.id}>
                  {d.targetPath}
                  {d.healthStatus === 'locally_modified' || d.healthStatus === 'diverged' ? t('deviceSkills.deleteTargetModified') : ''}
                </li>
              ))}
            </ul>
          </div>
        )}
      </PromptDialog>
      <PromptDialog
        open={flows.scanRemoval !== null}
        title={t('deviceSkills.uninstallConfirmTitle')}
        description={t('deviceSkills.uninstallConfirmMessage', { name: flows.scanRemoval?.record.skill.name ?? '' })}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.uninstall')}
        confirmVariant="danger"
        busy={flows.busy}
        onClose={flows.closeScanRemoval}
        onConfirm={flows.confirmScanRemoval}
      />
      <PromptDialog
        open={flows.linkReplaced !== null}
        title={t('deviceSkills.linkReplacedTitle')}
        description={t('deviceSkills.linkReplacedDescription', { name: flows.linkReplaced?.record.skill.name ?? '' })}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.resolveLinkReplaced')}
        busy={flows.busy}
        onClose={flows.closeLinkReplaced}
        onConfirm={flows.confirmLinkReplaced}
      >
        <fieldset className="device-skills__choice" disabled={flows.busy}>
          <legend>{t('deviceSkills.linkReplacedActionLabel')}</legend>
          {(
            [
              ['use_library', 'deviceSkills.linkReplacedUseLibrary'],
              ['keep_target', 'deviceSkills.linkReplacedKeepTarget'],
              ['keep_both', 'deviceSkills.linkReplacedKeepBoth'],
            ] as const
          ).map(([value, key]) => (
            <label key={value}>
              <input
                type="radio"
                name="link-replaced-action"
                checked={flows.linkReplaced?.action === value}
                onChange={() => flows.chooseLinkAction(value)}
              />
              {t(key)}
            </label>
          ))}
        </fieldset>
      </PromptDialog>
      <Dialog
        open={flows.divergence !== null}
        title={t('deviceSkills.projectConflictTitle')}
        description={t('deviceSkills.projectConflictDescription', { name: flows.divergence?.skill.name ?? '' })}
        onClose={flows.closeDivergence}
        closeDisabled={flows.busy}
        className="project-conflict-dialog"
        actions={
          <div className="project-conflict-dialog__buttons">
            <Button variant="secondary" disabled={flows.busy} onClick={flows.closeDivergence}>
              {t('deviceSkills.cancel')}
            </Button>
            <Button variant="secondary" busy={flows.busy} onClick={() => flows.confirmDivergence('keep_target')}>
              {t('deviceSkills.projectConflictKeepTarget')}
            </Button>
            <Button variant="secondary" busy={flows.busy} onClick={() => flows.confirmDivergence('use_library')}>
              {t('deviceSkills.projectConflictUseLibrary')}
            </Button>
            <Button variant="primary" busy={flows.busy} onClick={() => flows.confirmDivergence('keep_both')}>
              {t('deviceSkills.projectConflictKeepBoth')}
            </Button>
          </div>
        }
      />
    </>
  );
}
