// The icon-and-cover field of a skill's information: the display style, the icon button and the
// cover button. A picked picture is prepared in the page and staged in the back end under a
// "local:" reference, so nothing reaches the cloud before the flow that saves the skill.

import { useRef, useState, type ChangeEvent, type FocusEvent } from 'react';
import { saveStagedSkillCover, saveStagedSkillIcon } from '../../bridge';
import { useErrorPrompt } from '../errors/useErrorPrompt';
import { IMAGE_ACCEPT, imageFailureKey, prepareImage } from '../account/prepareImage';
import { useTranslation } from '../../i18n';
import { SegmentedControl } from '../../ui';
import { SkillIcon } from '../../ui/SkillCard';
import type { DisplayStyle, IconContext } from './tagRules';
import { useCover, useSkillIcon } from './useSkillIcon';
import './media.css';

export interface CloudSource {
  workspaceId: string;
  skillId: string;
}

export interface IconCoverFieldProps {
  displayName: string;
  style: DisplayStyle;
  coverReference: string | null;
  iconReference: string | null;
  iconTone: number | null;
  iconContext: IconContext | null;
  cloudSource: CloudSource | null;
  coverError: string | null;
  onModuleBlur: () => void;
  onStyleChange: (style: DisplayStyle) => void;
  onCoverChange: (reference: string) => void;
  onIconChange: (reference: string) => void;
}

export interface StagingSteps {
  prepare: typeof prepareImage;
  stageIcon: (bytes: Uint8Array) => Promise<string>;
  stageCover: (bytes: Uint8Array) => Promise<string>;
}

const defaultSteps: StagingSteps = {
  prepare: prepareImage,
  stageIcon: (bytes) => saveStagedSkillIcon({ bytes }),
  stageCover: (bytes) => saveStagedSkillCover({ bytes }),
};

export function IconCoverField(props: IconCoverFieldProps & { steps?: StagingSteps }) {
  const { t } = useTranslation();
  const showErrorPrompt = useErrorPrompt();
  const steps = props.steps ?? defaultSteps;
  const iconInput = useRef<HTMLInputElement>(null);
  const coverInput = useRef<HTMLInputElement>(null);
  const [processing, setProcessing] = useState(false);
  const working = useRef(false);
  // The picture chosen here is shown from its own bytes at once.
  const [chosen, setChosen] = useState<{ reference: string; url: string } | null>(null);

  const context = props.iconContext;
  const workspaceId = context?.workspaceId ?? props.cloudSource?.workspaceId ?? null;
  const skillId = context?.skillId ?? props.cloudSource?.skillId ?? null;
  const resolvedIcon = useSkillIcon([
    {
      icon: props.iconReference,
      declaredIcon: context?.declaredIcon ?? null,
      rootPath: context?.rootPath ?? null,
      workspaceId,
      skillId,
      manifest: context?.manifest ?? null,
      fileReader: context?.fileReader ?? null,
    },
  ]);
  const iconUrl = chosen && chosen.reference === props.iconReference ? chosen.url : resolvedIcon;
  const cover = useCover(props.coverReference, props.cloudSource?.workspaceId ?? workspaceId, props.cloudSource?.skillId ?? skillId);
  const coverResolving = !!props.coverReference && cover.status === 'pending';

  async function pick(event: ChangeEvent<HTMLInputElement>, kind: 'icon' | 'cover') {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file || working.current) return;
    working.current = true;
    setProcessing(true);
    try {
      const prepared = await steps.prepare(file, kind === 'icon' ? 'skill-icon-square' : 'skill-cover');
      if (kind === 'icon') {
        const reference = await steps.stageIcon(prepared.bytes);
        setChosen({ reference, url: URL.createObjectURL(new Blob([prepared.bytes], { type: prepared.mimeType })) });
        props.onIconChange(reference);
      } else {
        props.onCoverChange(await steps.stageCover(prepared.bytes));
      }
    } catch (error) {
      showErrorPrompt(null, t(imageFailureKey(error)), { flow: 'skill-image-process' });
    } finally {
      working.current = false;
      setProcessing(false);
    }
  }

  // Focus moving between the field's own controls is not a blur of the field.
  function onBlur(event: FocusEvent<HTMLDivElement>) {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) props.onModuleBlur();
  }

  const iconLabel = iconUrl ? t('deviceSkills.replaceIcon') : t('deviceSkills.uploadIcon');
  const coverLabel = cover.url ? t('deviceSkills.replaceCover') : t('deviceSkills.coverUploadAction');

  return (
    <div className="skill-cover-field" onBlur={onBlur}>
      <div className="skill-cover-field__head">
        <span className="ingest-dialog__label">
          {t('deviceSkills.displayStyle')}
          <span className="ingest-dialog__required" aria-hidden="true">
            *
          </span>
        </span>
        {props.coverError && <span className="ingest-dialog__error">{props.coverError}</span>}
        <SegmentedControl<DisplayStyle>
          label={t('deviceSkills.displayStyle')}
          value={props.style}
          options={[
            { value: 'icon', label: t('deviceSkills.iconStyleRadio') },
            { value: 'cover', label: t('deviceSkills.coverStyleRadio') },
          ]}
          onChange={props.onStyleChange}
        />
      </div>
      {props.style === 'icon' ? (
        <button
          type="button"
          className="skill-cover-field__icon"
          aria-label={iconLabel}
          title={iconLabel}
          disabled={processing}
          onClick={() => iconInput.current?.click()}
        >
          <SkillIcon
            name={props.displayName}
            tone={props.iconTone}
            url={iconUrl}
            letterClass="skill-cover-field__glyph"
            imageClass="skill-cover-field__glyph skill-card__icon--image"
          />
        </button>
      ) : (
        <button
          type="button"
          className="skill-cover-field__cover"
          aria-label={coverLabel}
          title={cover.url ? t('deviceSkills.replaceCover') : undefined}
          disabled={processing || coverResolving}
          aria-busy={coverResolving || processing}
          onClick={() => coverInput.current?.click()}
        >
          {coverResolving || processing ? (
            <span className="skill-cover-field__spinner" aria-hidden="true" />
          ) : cover.url ? (
            <img className="skill-cover-field__image" src={cover.url} alt="" aria-hidden="true" />
          ) : (
            <span className="skill-cover-field__empty">
              <i className="iconfont icon-add-blod" aria-hidden="true" />
              <span>{t('deviceSkills.coverUploadHint')}</span>
              <span className="skill-cover-field__size">{t('deviceSkills.coverUploadSize')}</span>
            </span>
          )}
        </button>
      )}
      <input ref={iconInput} type="file" hidden accept={IMAGE_ACCEPT} onChange={(event) => void pick(event, 'icon')} />
      <input ref={coverInput} type="file" hidden accept={IMAGE_ACCEPT} onChange={(event) => void pick(event, 'cover')} />
    </div>
  );
}
