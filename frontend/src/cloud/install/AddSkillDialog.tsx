// The add-skill dialog: one tab per workspace and the install cards of the active one. The page
// supplies the tabs, the cards and what happens on add.

import type { ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { Dialog, FilterTabs } from '../../ui';

export interface AddSkillDialogProps {
  open: boolean;
  tabs: { value: string; label: string }[];
  activeTab: string;
  onTabChange: (value: string) => void;
  cards: { key: string; node: ReactNode }[];
  ready: boolean;
  // A target choice or a detail is open above the dialog: Escape belongs to it.
  childOpen: boolean;
  onClose: () => void;
}

export function AddSkillDialog({ open, tabs, activeTab, onTabChange, cards, ready, childOpen, onClose }: AddSkillDialogProps) {
  const { t } = useTranslation();
  return (
    <Dialog open={open} title={t('deviceSkills.addSkill')} onClose={onClose} closeOnEscape={!childOpen} className="add-skill-dialog">
      <div className="add-skill-dialog__tabs" role="group" aria-label={t('deviceSkills.addSkillTabsLabel')}>
        {tabs.length > 1 ? (
          <FilterTabs label={t('deviceSkills.addSkillTabsLabel')} value={activeTab} options={tabs} onChange={onTabChange} />
        ) : (
          tabs.map((tab) => (
            <span key={tab.value} className="add-skill-dialog__single-tab">
              {tab.label}
            </span>
          ))
        )}
      </div>
      {cards.length > 0 ? (
        <div className="add-skill-dialog__grid">
          {cards.map((card) => (
            <div key={card.key}>{card.node}</div>
          ))}
        </div>
      ) : (
        <p className="add-skill-dialog__empty">{ready ? t('deviceSkills.addSkillEmpty') : t('deviceSkills.addSkillLoading')}</p>
      )}
    </Dialog>
  );
}
