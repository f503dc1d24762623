// A cloud skill as a card of the add-skill dialog: its icon, name, owner, description, first tags
// and one add action. The card opens the skill's detail; the action only installs.

import type { KeyboardEvent, ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { Tooltip } from '../../ui';
import type { CatalogEntry } from '../client/records';

export interface SkillInstallCardProps {
  entry: CatalogEntry;
  icon: ReactNode;
  ownerLabel?: string | null;
  tagLabels: string[];
  installed: boolean;
  busy: boolean;
  onAdd: () => void;
  onOpen: () => void;
}

export function SkillInstallCard({ entry, icon, ownerLabel, tagLabels, installed, busy, onAdd, onOpen }: SkillInstallCardProps) {
  const { t } = useTranslation();
  const { skill, latestVersion } = entry;
  const shownTags = tagLabels.slice(0, 2);
  const more = tagLabels.length - shownTags.length;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpen();
    }
  };
  const tip = installed
    ? t('deviceSkills.addedToSkill')
    : latestVersion
      ? t('deviceSkills.addToSkill')
      : t('deviceSkills.addSkillVersionUnavailable');
  return (
    <div className="skill-install-card" role="button" tabIndex={0} onClick={onOpen} onKeyDown={onKeyDown} aria-label={skill.name}>
      <div className="skill-install-card__icon">{icon}</div>
      <div className="skill-install-card__body">
        <div className="skill-install-card__name">{skill.name}</div>
        {ownerLabel && <div className="skill-install-card__owner">{ownerLabel}</div>}
        <p className="skill-install-card__description">{skill.description || '—'}</p>
        {shownTags.length > 0 && (
          <div className="skill-install-card__tags">
            {shownTags.map((label) => (
              <span key={label} className="skill-install-card__tag">
                {label}
              </span>
            ))}
            {more > 0 && <span className="skill-install-card__tag">+{more}</span>}
          </div>
        )}
      </div>
      <div className="skill-install-card__action" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
        <Tooltip content={tip}>
          {installed ? (
            <span className="skill-install-card__installed" role="img" aria-label={tip}>
              <i className="iconfont icon-check-bold" aria-hidden="true" />
            </span>
          ) : (
            <button
              type="button"
              className={`skill-install-card__add${busy ? ' is-busy' : ''}`}
              aria-label={tip}
              aria-busy={busy}
              disabled={!latestVersion || busy}
              onClick={onAdd}
            >
              {busy ? <span className="ui-spinner" aria-hidden="true" /> : <i className="iconfont icon-add-blod" aria-hidden="true" />}
            </button>
          )}
        </Tooltip>
      </div>
    </div>
  );
}
