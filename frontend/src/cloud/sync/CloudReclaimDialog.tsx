// The reclaim's question: local skills that match a cloud skill of the user's spaces but hold other
// content, grouped by space, for the user to pick which to link.

import { useMemo, useState } from 'react';
import './reclaim.css';
import type { CloudClaimCandidate } from '../../bridge';
import { relativeTime, useTranslation } from '../../i18n';
import { Button, Dialog, FilterTabs } from '../../ui';
import { FooterBadges, SkillCard } from '../../ui/SkillCard';
import { defaultTone } from '../../ui/iconTone';
import type { CloudReclaimHandle } from './useCloudReclaim';

export function CloudReclaimCard({ candidate, selected, onToggle }: { candidate: CloudClaimCandidate; selected: boolean; onToggle: () => void }) {
  const { t, locale } = useTranslation();
  const storedTone = candidate.listing?.iconTone;
  const tone = storedTone && storedTone > 0 ? storedTone : defaultTone(candidate.cloudLatestHash || candidate.cloudSlug || candidate.cloudSkillId);
  const modified = candidate.localUpdatedAt ? relativeTime(candidate.localUpdatedAt, locale, t('common.justNow')) : '';
  return (
    <div className={`cloud-reclaim__card${selected ? ' is-selected' : ''}`}>
      <SkillCard
        variant="agent"
        name={candidate.localTitle}
        description={candidate.listing?.description || '—'}
        tone={tone}
        footerLeft={<FooterBadges texts={[modified ? t('deviceSkills.lastModified', { time: modified }) : null]} />}
        pressed={selected}
        onOpen={onToggle}
      />
      {selected && (
        <span className="cloud-reclaim__check" aria-hidden="true">
          <i className="iconfont icon-check-bold" />
        </span>
      )}
    </div>
  );
}

const NO_SELECTION: ReadonlySet<string> = new Set();

export function CloudReclaimDialog({ reclaim }: { reclaim: CloudReclaimHandle }) {
  if (reclaim.candidates.length === 0) return null;
  return <OpenReclaimDialog reclaim={reclaim} />;
}

function OpenReclaimDialog({ reclaim }: { reclaim: CloudReclaimHandle }) {
  const { t } = useTranslation();
  const { candidates, busy, workspaceLabels, conflictCount, errorCount } = reclaim;
  // The selection belongs to one list of candidates: a new list starts with nothing selected.
  const [selection, setSelection] = useState<{ list: CloudClaimCandidate[]; paths: ReadonlySet<string> }>({ list: candidates, paths: NO_SELECTION });
  const selected = selection.list === candidates ? selection.paths : NO_SELECTION;
  const [chosenTab, setChosenTab] = useState<string | null>(null);

  const tabs = useMemo(() => {
    const order: string[] = [];
    const counts = new Map<string, number>();
    for (const candidate of candidates) {
      if (!counts.has(candidate.workspaceId)) order.push(candidate.workspaceId);
      counts.set(candidate.workspaceId, (counts.get(candidate.workspaceId) ?? 0) + 1);
    }
    return order.map((id) => ({ value: id, label: `${workspaceLabels[id] || id} (${counts.get(id)})` }));
  }, [candidates, workspaceLabels]);
  const activeTab = tabs.some((tab) => tab.value === chosenTab) ? chosenTab! : tabs[0]!.value;

  const toggle = (relPath: string) => {
    const next = new Set(selected);
    if (next.has(relPath)) next.delete(relPath);
    else next.add(relPath);
    setSelection({ list: candidates, paths: next });
  };
  const close = () => {
    if (!busy) reclaim.dismiss();
  };

  return (
    <Dialog
      open
      title={t('deviceSkills.cloudReclaimTitle')}
      description={t('deviceSkills.cloudReclaimDescription')}
      className="cloud-reclaim"
      onClose={close}
      closeDisabled={busy}
      actions={
        <>
          <Button onClick={close} disabled={busy}>
            {t('deviceSkills.cancel')}
          </Button>
          <Button variant="primary" busy={busy} disabled={selected.size === 0} onClick={() => void reclaim.confirmSelected(selected)}>
            {t('deviceSkills.cloudReclaimConfirm')}
          </Button>
        </>
      }
    >
      {conflictCount > 0 && <p className="cloud-reclaim__hint">{t('deviceSkills.cloudReclaimConflictHint', { count: conflictCount })}</p>}
      {errorCount > 0 && <p className="cloud-reclaim__hint">{t('deviceSkills.cloudReclaimErrorHint', { count: errorCount })}</p>}
      {tabs.length > 1 ? (
        <FilterTabs label={t('deviceSkills.cloudReclaimTitle')} value={activeTab} options={tabs} onChange={setChosenTab} />
      ) : (
        <span className="cloud-reclaim__single-tab">{tabs[0]!.label}</span>
      )}
      <div className="cloud-reclaim__grid">
        {candidates
          .filter((candidate) => candidate.workspaceId === activeTab)
          .map((candidate) => (
            <CloudReclaimCard
              key={`${candidate.relPath}\u0000${candidate.cloudSkillId}`}
              candidate={candidate}
              selected={selected.has(candidate.relPath)}
              onToggle={() => toggle(candidate.relPath)}
            />
          ))}
      </div>
    </Dialog>
  );
}
