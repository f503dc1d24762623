// The info dialog of a cloud skill on the space pages: name, description, tags, icon and cover.
// The version and change notes come from uploads and are not edited here.

import { useEffect, useMemo, useState } from 'react';
import type { CatalogEntry } from '../../cloud';
import { downloadBlob } from '../../cloud/client/endpoints';
import {
  IconCoverField,
  SkillTextFields,
  tagsAreValid,
  type CloudSource,
  type DisplayStyle,
  type IconManifest,
  type CloudFileReader,
} from '../../cloud/media';
import { useTranslation } from '../../i18n';
import { Button, Dialog } from '../../ui';
import { useCloudSkillInfoEdit, type CloudInfoEditCallbacks, type CloudInfoValues } from './cloudSkillEdit';

const readCloudFile: CloudFileReader = (file) => downloadBlob(file.blobHash);

export const CLOUD_NAME_LIMIT = 120;
export const CLOUD_DESCRIPTION_LIMIT = 2000;

export interface CloudSkillPrefill {
  id: string;
  name: string;
  description: string;
  tags: string[];
  icon: string | null;
  cover: string | null;
  displayStyle: string | null;
  iconTone: number | null;
  declaredIcon?: string | null;
}

export function prefillValues(skill: CloudSkillPrefill): CloudInfoValues {
  const style: DisplayStyle = skill.displayStyle === 'icon' || skill.displayStyle === 'cover' ? skill.displayStyle : skill.cover ? 'cover' : 'icon';
  return {
    name: skill.name,
    description: skill.description,
    tags: [...skill.tags],
    icon: skill.icon,
    iconTouched: false,
    coverBlobRef: skill.cover,
    coverTouched: false,
    displayStyle: style,
  };
}

export type CloudInfoErrors = Partial<Record<'name' | 'description' | 'tags' | 'cover', string>>;

export function cloudInfoErrors(values: CloudInfoValues): CloudInfoErrors {
  const errors: CloudInfoErrors = {};
  const name = values.name.trim();
  if (name === '') errors.name = 'deviceSkills.ingestNameRequired';
  else if (name.length > CLOUD_NAME_LIMIT) errors.name = 'deviceSkills.ingestNameTooLong';
  if (values.description.length > CLOUD_DESCRIPTION_LIMIT) errors.description = 'deviceSkills.ingestDescriptionTooLong';
  if (!tagsAreValid(values.tags)) errors.tags = 'deviceSkills.ingestTagsInvalid';
  if (values.displayStyle === 'cover' && !values.coverBlobRef) errors.cover = 'deviceSkills.ingestCoverRequired';
  return errors;
}

export interface CloudSkillInfoDialogProps {
  open: boolean;
  skill: CloudSkillPrefill | null;
  cloudSource: CloudSource | null;
  // The latest version's files and their reader: an icon path the skill declares is read from them.
  manifest: IconManifest | null;
  fileReader: CloudFileReader | null;
  busy: boolean;
  onSubmit: (values: CloudInfoValues) => void;
  onClose: () => void;
}

export function CloudSkillInfoDialog({ open, skill, cloudSource, manifest, fileReader, busy, onSubmit, onClose }: CloudSkillInfoDialogProps) {
  const { t } = useTranslation();
  const [values, setValues] = useState<CloudInfoValues | null>(null);
  const [nameLeft, setNameLeft] = useState(false);
  const [mediaLeft, setMediaLeft] = useState(false);
  const [openedWith, setOpenedWith] = useState<CloudSkillPrefill | null>(null);

  // Every opening, and a change of the edited skill while open, starts again from the prefill.
  if (open && skill && openedWith !== skill) {
    setOpenedWith(skill);
    setValues(prefillValues(skill));
    setNameLeft(false);
    setMediaLeft(false);
  }
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a closed dialog forgets its values
    if (!open) setOpenedWith(null);
  }, [open]);

  if (!open || !skill || !values) return null;
  const errors = cloudInfoErrors(values);
  const invalid = Object.keys(errors).length > 0;
  const change = (next: Partial<CloudInfoValues>) => setValues((current) => (current ? { ...current, ...next } : current));

  return (
    <Dialog
      open
      title={t('deviceSkills.editCloudInfoTitle')}
      description={t('deviceSkills.editCloudInfoDescription')}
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
            onClick={() =>
              onSubmit({
                ...values,
                name: values.name.trim(),
                description: values.description.trim(),
                icon: values.icon ?? null,
                coverBlobRef: values.coverBlobRef ?? null,
              })
            }
          >
            {t('deviceSkills.editInfoConfirm')}
          </Button>
        </>
      }
    >
      <div className="ingest-dialog__row">
        <IconCoverField
          displayName={values.name || skill.name}
          style={values.displayStyle}
          coverReference={values.coverBlobRef}
          iconReference={values.icon}
          iconTone={skill.iconTone}
          iconContext={{
            rootPath: null,
            workspaceId: cloudSource?.workspaceId ?? null,
            skillId: cloudSource?.skillId ?? null,
            declaredIcon: skill.declaredIcon ?? null,
            manifest,
            fileReader,
          }}
          cloudSource={cloudSource}
          coverError={mediaLeft && errors.cover ? t(errors.cover) : null}
          onModuleBlur={() => setMediaLeft(true)}
          onStyleChange={(displayStyle) => change({ displayStyle, coverTouched: true })}
          onCoverChange={(coverBlobRef) => change({ coverBlobRef, displayStyle: 'cover', coverTouched: true })}
          onIconChange={(icon) => change({ icon, displayStyle: 'icon', iconTouched: true, coverTouched: true })}
        />
        <SkillTextFields
          id="cloud-info"
          nameLabel="deviceSkills.ingestName"
          name={values.name}
          description={values.description}
          tags={values.tags}
          nameError={nameLeft ? (errors.name ?? null) : null}
          descriptionError={errors.description ?? null}
          tagsError={errors.tags ?? null}
          onName={(name) => change({ name })}
          onNameBlur={() => setNameLeft(true)}
          onDescription={(description) => change({ description })}
          onTags={(tags) => change({ tags })}
        />
      </div>
    </Dialog>
  );
}

// The info edit as a space page mounts it: the hook, the dialog, and the open detail kept in step
// with what was saved.
export function useSpaceSkillInfoEdit(
  workspaceId: string | null,
  ownerUserId: string | null,
  refresh: () => Promise<unknown>,
  setDetail: (update: (open: CatalogEntry | null) => CatalogEntry | null) => void,
) {
  const patchDetail = (skillId: string, change: Partial<CatalogEntry['skill']>) =>
    setDetail((open) => (open && open.skill.id === skillId ? { ...open, skill: { ...open.skill, ...change } } : open));
  const callbacks = useMemo<CloudInfoEditCallbacks<CloudSkillPrefill>>(
    () => ({
      onSaved: (target, values) => patchDetail(target.id, { name: values.name, description: values.description, tags: values.tags }),
      onIconSaved: (target, icon) => patchDetail(target.id, { icon }),
      onCoverSaved: (target, cover, style) => patchDetail(target.id, style ? { cover, displayStyle: style } : { cover }),
      refresh,
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [refresh, setDetail],
  );
  const edit = useCloudSkillInfoEdit(workspaceId, ownerUserId, callbacks);
  const [manifest, setManifest] = useState<IconManifest | null>(null);
  const open = (entry: CatalogEntry) => {
    const skill = entry.skill;
    edit.open({
      id: skill.id,
      name: skill.name,
      description: skill.description,
      tags: skill.tags,
      icon: skill.icon,
      cover: skill.cover,
      displayStyle: skill.displayStyle,
      iconTone: skill.iconTone,
      declaredIcon: entry.latestVersion?.manifest.declaredIcon ?? null,
    });
    setManifest(entry.latestVersion?.manifest ?? null);
  };
  const dialog = (
    <CloudSkillInfoDialog
      open={edit.target !== null}
      skill={edit.target}
      cloudSource={edit.target && workspaceId ? { workspaceId, skillId: edit.target.id } : null}
      manifest={manifest}
      fileReader={readCloudFile}
      busy={edit.saving}
      onSubmit={(values) => void edit.submit(values)}
      onClose={edit.close}
    />
  );
  return { open, dialog };
}
