// The dialogs of the device page's cloud actions: the upload's space picker, its landing conflict,
// the information and claim dialogs with the similar-skill question, the update's risk question,
// the cloud conflict, and adding a skill from a space. What they show and what their buttons do
// come from the cloud actions.

import { cloudApi, WorkspaceAvatar } from '../../cloud';
import { useTranslation } from '../../i18n';
import { Button, Dialog, PromptDialog } from '../../ui';
import { TargetDialog } from '../../ui/TargetDialog';
import { AddFromSpaceDialogs } from './AddFromSpaceDialogs';
import { InfoDialog } from './InfoDialog';
import { SimilarSkillDialog } from './SimilarSkillDialog';
import { SkillPreviewDialog } from './deferredDialogs';
import type { CloudActions } from './useCloudActions';

const EMPTY_ROWS: never[] = [];

function UploadDialogs({ cloud }: { cloud: CloudActions }) {
  const { t } = useTranslation();
  const { picker, landingConflict, publication, claim } = cloud;
  return (
    <>
      <TargetDialog
        open={picker !== null}
        title={t('deviceSkills.uploadPickSpaceTitle')}
        description={t('deviceSkills.uploadPickSpaceDescription')}
        options={cloud.pickerSpaces.map(({ workspace, ...space }) => ({ ...space, kind: null, icon: <WorkspaceAvatar workspace={workspace} /> }))}
        selectionMode="single"
        selectedKeys={picker ? [picker.choice] : []}
        onSelectionChange={(key, selected) => selected && cloud.choosePickerSpace(key)}
        busy={false}
        confirmLabel={t('deviceSkills.uploadPickSpaceConfirm')}
        cancelLabel={t('deviceSkills.cancel')}
        emptyMessage={t('deviceSkills.uploadPickSpaceDescription')}
        className="agent-target-dialog--space-picker"
        onClose={cloud.closePicker}
        onConfirm={cloud.confirmPicker}
      />
      <PromptDialog
        open={landingConflict !== null}
        title={t('deviceSkills.uploadSpaceConflictTitle')}
        description={landingConflict ? t('deviceSkills.uploadSpaceConflictDescription', { name: landingConflict.name }) : undefined}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.uploadSpaceConflictConfirm')}
        confirmVariant="danger"
        onClose={cloud.closeLandingConflict}
        onConfirm={cloud.confirmLandingConflict}
      />
      <InfoDialog
        open={publication.dialog !== null}
        mode={publication.dialog?.mode ?? 'upload'}
        rows={publication.dialog?.rows ?? EMPTY_ROWS}
        busy={publication.uploading}
        onClose={publication.closeDialog}
        onConfirm={(rows, note) => void publication.confirmDialog(rows, note)}
      />
      <InfoDialog
        open={claim.ingestDialog !== null}
        mode="claim"
        rows={claim.ingestDialog?.rows ?? EMPTY_ROWS}
        busy={claim.ingestDialog?.busy ?? false}
        onClose={claim.closeIngest}
        onConfirm={(rows, note) => void claim.confirmIngest(rows, note)}
      />
      <SimilarSkillDialog
        conflict={claim.similarSkillDetail ? null : (claim.similarConflict?.conflict ?? null)}
        spaceLabel={cloud.spaceLabel(claim.similarConflict?.workspaceId)}
        loading={claim.similarDetailLoading}
        onView={claim.viewSimilarSkill}
        onOverwrite={(cloudSkillId) => claim.resolveSimilarConflict({ action: 'overwrite', cloudSkillId })}
        onCreateNew={() => claim.resolveSimilarConflict({ action: 'create_new' })}
        onClose={claim.closeSimilarConflict}
      />
      <SkillPreviewDialog
        detail={
          claim.similarSkillDetail
            ? {
                id: claim.similarSkillDetail.skill.id,
                name: claim.similarSkillDetail.skill.name,
                icon: claim.similarSkillDetail.skill.icon,
                iconTone: claim.similarSkillDetail.skill.iconTone,
                manifest: claim.similarSkillDetail.manifest,
              }
            : null
        }
        fileReader={(path) => {
          const file = claim.similarSkillDetail?.manifest.files.find((f) => f.path === path);
          return file ? cloudApi.downloadBlob(file.blobHash) : Promise.reject(new Error(t('skills.loadDetailFailed')));
        }}
        iconWorkspaceId={claim.similarConflict?.conflict.candidate.catalogItem.skill.workspaceId ?? null}
        iconSkillId={claim.similarSkillDetail?.skill.id ?? null}
        onClose={claim.closeSimilarSkillDetail}
      />
    </>
  );
}

function UpdateDialogs({ cloud }: { cloud: CloudActions }) {
  const { t } = useTranslation();
  const { risk, conflict } = cloud;
  return (
    <>
      <PromptDialog
        open={risk !== null}
        title={risk?.kind === 'executable' ? t('deviceSkills.riskTitle') : t('deviceSkills.riskOverwriteTitle')}
        description={risk?.kind === 'executable' ? t('deviceSkills.riskDescription') : t('deviceSkills.riskOverwriteDescription')}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.continueUpdate')}
        onClose={cloud.closeRisk}
        onConfirm={cloud.confirmRisk}
      >
        {risk?.kind === 'executable' && <p className="device-risk__files">{cloud.riskFiles.join('、')}</p>}
      </PromptDialog>
      <Dialog
        open={conflict !== null}
        title={t('deviceSkills.cloudConflictTitle')}
        onClose={() => !conflict?.busy && cloud.closeConflict()}
        closeDisabled={conflict?.busy}
        className="cloud-conflict-dialog"
        actions={
          <>
            <Button variant="secondary" disabled={conflict?.busy} onClick={cloud.closeConflict}>
              {t('deviceSkills.cancel')}
            </Button>
            <Button variant="danger" disabled={conflict?.busy} onClick={() => void cloud.resolveConflict('keep_remote')}>
              {t('deviceSkills.cloudConflictKeepRemote')}
            </Button>
            <Button variant="primary" disabled={conflict?.busy} onClick={() => void cloud.resolveConflict('keep_local')}>
              {t('deviceSkills.cloudConflictKeepLocal')}
            </Button>
          </>
        }
      >
        {conflict && <p>{t('deviceSkills.cloudConflictDescription', { name: conflict.record.skill.name })}</p>}
        {conflict?.found && (
          <>
            <p>{t('deviceSkills.cloudConflictLocalSide', { hash: conflict.found.localHash.slice(0, 8) })}</p>
            <p>{t('deviceSkills.cloudConflictRemoteSide', { hash: conflict.found.remoteHash.slice(0, 8) })}</p>
          </>
        )}
      </Dialog>
    </>
  );
}

export function CloudDialogs({ cloud }: { cloud: CloudActions }) {
  return (
    <>
      <UploadDialogs cloud={cloud} />
      <UpdateDialogs cloud={cloud} />
      <AddFromSpaceDialogs add={cloud.add} />
    </>
  );
}
