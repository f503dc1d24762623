// The name, description and category tags of a skill as both information dialogs edit them. Which
// errors show, and when, is the dialog's choice: it passes the texts to show, or nothing.

import { useTranslation } from '../../i18n';
import { TagPicker } from './TagPicker';

const NAME_LIMIT = 120;
const DESCRIPTION_LIMIT = 2000;

export interface SkillTextFieldsProps {
  id: string;
  nameLabel: string;
  name: string;
  description: string;
  tags: string[];
  nameError: string | null;
  descriptionError?: string | null;
  tagsError?: string | null;
  onName: (name: string) => void;
  onNameBlur: () => void;
  onDescription: (description: string) => void;
  onTags: (tags: string[]) => void;
}

export function SkillTextFields(props: SkillTextFieldsProps) {
  const { t } = useTranslation();
  return (
    <>
      <label className="ingest-dialog__field">
        <span className="ingest-dialog__label">
          {t(props.nameLabel)}
          <span className="ingest-dialog__required" aria-hidden="true">
            *
          </span>
        </span>
        <input
          className="ingest-dialog__input"
          value={props.name}
          maxLength={NAME_LIMIT}
          required
          placeholder={t('deviceSkills.ingestDisplayNamePlaceholder')}
          onChange={(event) => props.onName(event.target.value)}
          onBlur={props.onNameBlur}
          aria-invalid={!!props.nameError}
        />
        {props.nameError && <span className="ingest-dialog__error">{t(props.nameError)}</span>}
      </label>
      <label className="ingest-dialog__field">
        <span className="ingest-dialog__label">{t('deviceSkills.ingestDescription')}</span>
        <textarea
          className="ingest-dialog__input"
          rows={3}
          maxLength={DESCRIPTION_LIMIT}
          value={props.description}
          placeholder={t('deviceSkills.ingestDescriptionPlaceholder')}
          onChange={(event) => props.onDescription(event.target.value)}
        />
        {props.descriptionError && <span className="ingest-dialog__error">{t(props.descriptionError)}</span>}
      </label>
      <div className="ingest-dialog__field">
        <label className="ingest-dialog__label" htmlFor={`${props.id}-tags`}>
          {t('deviceSkills.ingestTags')}
        </label>
        <TagPicker
          id={`${props.id}-tags`}
          value={props.tags}
          onChange={props.onTags}
          placeholder={t('deviceSkills.ingestTagsPlaceholder')}
          levelOneTitle={t('deviceSkills.ingestTagsLevel1Title')}
          levelTwoTitle={t('deviceSkills.ingestTagsLevel2Title')}
        />
        {props.tagsError && <span className="ingest-dialog__error">{t(props.tagsError)}</span>}
      </div>
    </>
  );
}
