// The detail of a device skill with the cloud actions its state allows: unlink, update, upload a
// new version, reset to the base version and switch to another version, each behind its question.

import { useState } from 'react';
import { useErrorPrompt, type CloudVersion } from '../../cloud';
import { currentVersionId, VersionList } from '../../cloud/install';
import { useTranslation } from '../../i18n';
import type { WorkspaceRecord } from '../../stores';
import { Button, PromptDialog } from '../../ui';
import { DetailDialog } from './deferredDialogs';
import { isOffBaseline, isTeamViewer, type PageRecord } from './records';
import type { CloudActions } from './useCloudActions';
import type { OpenedDetail } from './useDeviceDetail';

export interface DeviceSkillDetailProps {
  detail: OpenedDetail | null;
  userId: string | null;
  workspaces: readonly WorkspaceRecord[];
  cloud: CloudActions;
  onClose: () => void;
  onUninstall: (record: PageRecord) => void;
}

export function DeviceSkillDetail({ detail, userId, workspaces, cloud, onClose, onUninstall }: DeviceSkillDetailProps) {
  const { t } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const [unbindRecord, setUnbindRecord] = useState<PageRecord | null>(null);
  const [rollbackChoice, setRollbackChoice] = useState<{ record: PageRecord; version: CloudVersion } | null>(null);
  const [resetRecord, setResetRecord] = useState<PageRecord | null>(null);
  const [cloudBusy, setCloudBusy] = useState(false);

  // The detail's own actions, by the record's state, in the order the header shows them.
  function detailActions(record: PageRecord) {
    const library = record.library;
    const local = record.source === 'local';
    const uploadable = record.actionState === 'can_upload' && !record.cloudMissing;
    return (
      <>
        {library?.cloudSkillId && userId && (
          <Button variant="secondary" onClick={() => setUnbindRecord(record)}>
            {t('skillDetail.unbind')}
          </Button>
        )}
        {record.actionState === 'can_update' && (
          <Button variant="secondary" onClick={() => cloud.startUpdate(record)}>
            {t('deviceSkills.update')}
          </Button>
        )}
        {uploadable && !local && !isTeamViewer(record, workspaces) && userId && library?.cloudSkillId && (
          <Button variant="secondary" onClick={() => cloud.reupload(record)}>
            {t('deviceSkills.reupload')}
          </Button>
        )}
        {uploadable && local && (
          <Button variant="secondary" onClick={() => cloud.startUpload(record)}>
            {t('deviceSkills.upload')}
          </Button>
        )}
      </>
    );
  }

  return (
    <>
      <DetailDialog
        detail={detail?.value ?? null}
        iconWorkspaceId={detail?.record.library?.workspaceId}
        iconSkillId={detail?.record.library?.cloudSkillId}
        onClose={onClose}
        onUninstall={
          detail
            ? () => {
                const record = detail.record;
                onClose();
                onUninstall(record);
              }
            : undefined
        }
        onLaunchFailed={(message) => showErrorPrompt(new Error(message), message, { flow: 'device-launch' })}
        extraActions={detail ? detailActions(detail.record) : undefined}
        fileActions={
          detail?.record.library?.cloudSkillId && userId && isOffBaseline(detail.record) ? (
            <Button size="small" variant="secondary" onClick={() => setResetRecord(detail.record)}>
              {t('deviceSkills.resetSkill')}
            </Button>
          ) : undefined
        }
        versions={
          detail?.record.library?.cloudSkillId && !detail.record.cloudMissing ? (
            <VersionList
              versions={detail.versions}
              currentId={currentVersionId(detail.versions, detail.record.library.baseVersion)}
              showAuthor={detail.record.library.workspaceType === 'team' || detail.record.library.workspaceType === 'creator'}
              onSwitch={userId ? (version) => setRollbackChoice({ record: detail.record, version }) : undefined}
            />
          ) : undefined
        }
      />
      <PromptDialog
        open={unbindRecord !== null}
        title={t('skillDetail.unbind')}
        description={t('skillDetail.unbindConfirmDescription')}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('skillDetail.unbind')}
        confirmVariant="danger"
        busy={cloudBusy}
        onClose={() => !cloudBusy && setUnbindRecord(null)}
        onConfirm={() => {
          if (!unbindRecord) return;
          setCloudBusy(true);
          void cloud.unbind(unbindRecord).then((done) => {
            setCloudBusy(false);
            if (done) setUnbindRecord(null);
          });
        }}
      />
      <PromptDialog
        open={rollbackChoice !== null}
        title={t('deviceSkills.rollbackVersionConfirmTitle')}
        description={
          rollbackChoice
            ? t('deviceSkills.rollbackVersionConfirmMessage', {
                version: String(rollbackChoice.version.versionNo),
                name: rollbackChoice.record.skill.name,
              })
            : undefined
        }
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.rollbackVersion')}
        confirmVariant="danger"
        busy={cloudBusy}
        onClose={() => !cloudBusy && setRollbackChoice(null)}
        onConfirm={() => {
          if (!rollbackChoice) return;
          setCloudBusy(true);
          void cloud.rollback(rollbackChoice.record, rollbackChoice.version).then(() => {
            setCloudBusy(false);
            setRollbackChoice(null);
          });
        }}
      />
      <PromptDialog
        open={resetRecord !== null}
        title={t('deviceSkills.resetSkillTitle')}
        description={t('deviceSkills.resetSkillDescription')}
        cancelLabel={t('deviceSkills.cancel')}
        confirmLabel={t('deviceSkills.resetSkillConfirm')}
        confirmVariant="danger"
        busy={cloudBusy}
        onClose={() => !cloudBusy && setResetRecord(null)}
        onConfirm={() => {
          if (!resetRecord) return;
          const versions = detail?.record.skill.id === resetRecord.skill.id ? detail.versions : [];
          setCloudBusy(true);
          void cloud.reset(resetRecord, versions).then(() => {
            setCloudBusy(false);
            setResetRecord(null);
          });
        }}
      />
    </>
  );
}
