// The skill information dialog: what a skill is called, described, tagged and versioned as before
// it is uploaded or submitted. It writes nothing itself; confirming hands the rows to the flow.

import { useEffect, useState } from 'react';
import { useTranslation } from '../../i18n';
import { Button, Dialog } from '../../ui';
import { IconCoverField, SkillTextFields } from '../../cloud/media';
import { applyFirstRowToAll, applyMediaChange, rowErrors, type InfoMode, type InfoRow } from './infoRows';

export interface InfoDialogProps {
  open: boolean;
  mode: InfoMode;
  rows: InfoRow[];
  busy: boolean;
  onClose: () => void;
  onConfirm: (rows: InfoRow[], changeNote: string | null) => void;
}

const TITLES: Record<InfoMode, string> = {
  claim: 'deviceSkills.ingestDialogTitle',
  upload: 'deviceSkills.uploadToCloudPromptTitle',
  submit: 'deviceSkills.submitDialogTitle',
  edit: 'deviceSkills.editInfoDialogTitle',
};

const CONFIRMS: Record<InfoMode, string> = {
  claim: 'deviceSkills.ingestConfirm',
  upload: 'deviceSkills.ingestConfirm',
  submit: 'deviceSkills.submitConfirm',
  edit: 'deviceSkills.editInfoConfirm',
};

export function InfoDialog({ open, mode, rows, busy, onClose, onConfirm }: InfoDialogProps) {
  const { t } = useTranslation();
  const [edited, setEdited] = useState<InfoRow[]>(rows);
  const [touched, setTouched] = useState<Record<string, boolean>>({});
  const [changeNote, setChangeNote] = useState('');
  const [openedWith, setOpenedWith] = useState<InfoRow[] | null>(null);

  // Every opening starts from a fresh copy of the rows.
  if (open && openedWith !== rows) {
    setOpenedWith(rows);
    setEdited(rows.map((row) => ({ ...row, values: { ...row.values, tags: [...row.values.tags] } })));
    setTouched({});
    setChangeNote('');
  }
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a closed dialog forgets its copy
    if (!open) setOpenedWith(null);
  }, [open]);

  const errors = edited.map(rowErrors);
  const invalid = errors.some((e) => Object.keys(e).length > 0);
  const update = (key: string, change: Partial<InfoRow['values']>) =>
    setEdited((current) => current.map((row) => (row.key === key ? { ...row, values: { ...row.values, ...change } } : row)));
  const updateMedia = (key: string, change: Parameters<typeof applyMediaChange>[1]) =>
    setEdited((current) => current.map((row) => (row.key === key ? applyMediaChange(row, change) : row)));
  const touch = (key: string) => setTouched((current) => ({ ...current, [key]: true }));
  const editing = mode === 'edit';

  return (
    <Dialog
      open={open}
      title={t(TITLES[mode])}
      description={t(editing ? 'deviceSkills.editInfoDialogDescription' : 'deviceSkills.ingestDialogBasicInfoDescription')}
      onClose={onClose}
      closeDisabled={busy}
      className="skill-ingest-dialog"
      actions={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            {t('deviceSkills.cancel')}
          </Button>
          <Button
            variant="primary"
            busy={busy}
            disabled={busy || invalid}
            onClick={() => onConfirm(edited, editing || changeNote.trim() === '' ? null : changeNote.trim())}
          >
            {t(CONFIRMS[mode])}
          </Button>
        </>
      }
    >
      {edited.map((row, index) => {
        const rowError = errors[index] ?? {};
        const shown = touched[row.key] === true;
        const id = `info-${index}`;
        return (
          <div key={row.key} className="ingest-dialog__row">
            {index === 0 && edited.length > 1 && (
              <div className="ingest-dialog__row-actions">
                <Button variant="secondary" size="small" disabled={busy} onClick={() => setEdited((current) => applyFirstRowToAll(current))}>
                  {t('deviceSkills.ingestApplyToAll')}
                </Button>
              </div>
            )}
            <IconCoverField
              displayName={row.values.displayName || row.projectionName}
              style={row.values.coverStyle ?? 'icon'}
              coverReference={row.values.coverBlobRef ?? null}
              iconReference={row.values.icon ?? row.authorIcon ?? null}
              iconTone={row.iconTone ?? null}
              iconContext={row.iconContext ?? null}
              cloudSource={
                row.iconContext?.workspaceId && row.iconContext.skillId
                  ? { workspaceId: row.iconContext.workspaceId, skillId: row.iconContext.skillId }
                  : null
              }
              coverError={shown && rowError.cover ? t(rowError.cover) : null}
              onModuleBlur={() => touch(row.key)}
              onStyleChange={(coverStyle) => updateMedia(row.key, { coverStyle })}
              onCoverChange={(coverBlobRef) => updateMedia(row.key, { coverBlobRef, coverStyle: 'cover' })}
              onIconChange={(icon) => updateMedia(row.key, { icon })}
            />
            <SkillTextFields
              id={id}
              nameLabel="deviceSkills.ingestDisplayName"
              name={row.values.displayName}
              description={row.values.displayDescription}
              tags={row.values.tags}
              nameError={shown ? (rowError.name ?? null) : null}
              onName={(displayName) => update(row.key, { displayName })}
              onNameBlur={() => touch(row.key)}
              onDescription={(displayDescription) => update(row.key, { displayDescription })}
              onTags={(tags) => update(row.key, { tags })}
            />
            <label className="ingest-dialog__field">
              <span className="ingest-dialog__label">
                {t('deviceSkills.ingestVersion')}
                <span className="ingest-dialog__required" aria-hidden="true">
                  *
                </span>
              </span>
              <input
                className="ingest-dialog__input"
                value={row.values.version}
                required
                placeholder="1.0.0"
                onChange={(event) => update(row.key, { version: event.target.value })}
                onBlur={() => touch(row.key)}
                aria-invalid={shown && !!rowError.version}
              />
              {shown && rowError.version && <span className="ingest-dialog__error">{t(rowError.version)}</span>}
            </label>
          </div>
        );
      })}
      {!editing && (
        <label className="ingest-dialog__field">
          <span className="ingest-dialog__label">{t('deviceSkills.changeNote')}</span>
          <textarea
            className="ingest-dialog__input"
            rows={2}
            value={changeNote}
            placeholder={t('deviceSkills.changeNotePlaceholder')}
            onChange={(event) => setChangeNote(event.target.value)}
          />
        </label>
      )}
    </Dialog>
  );
}
