// Pages through the announcements of features that arrived with an update.

import { useState } from 'react';
import { openExternal } from '../../bridge';
import { useTranslation } from '../../i18n';
import { useNavigationStore, type Page } from '../../stores';
import { Button, Dialog } from '../../ui';
import type { Campaign } from '../effects/campaigns';

const PAGES: readonly Page[] = ['device-skills', 'personal-skills', 'team-skills', 'settings'];

export function AnnouncementDialog({ campaigns, onFinish }: { campaigns: readonly Campaign[]; onFinish(): void }) {
  const { t } = useTranslation();
  const navigate = useNavigationStore((state) => state.navigate);
  const [index, setIndex] = useState(0);
  const [muted, setMuted] = useState(true);
  const campaign = campaigns[index];
  if (!campaign) return null;
  const last = index === campaigns.length - 1;

  function primary() {
    if (!last) {
      setIndex(index + 1);
      return;
    }
    const action = campaign?.primaryAction?.action;
    if (action && 'route' in action && (PAGES as readonly string[]).includes(action.route)) navigate({ page: action.route as Page });
    else if (action && 'url' in action) void openExternal(action.url);
    onFinish();
  }

  return (
    <Dialog
      open
      className="announcement-dialog"
      onClose={onFinish}
      title={t(campaign.titleKey)}
      titleAccessory={campaigns.length > 1 ? <span className="announcement-dialog__count">{`${index + 1}/${campaigns.length}`}</span> : undefined}
      actions={
        <>
          {campaigns.length > 1 && (
            <Button variant="secondary" disabled={index === 0} onClick={() => setIndex(index - 1)}>
              {t('announcement.prev')}
            </Button>
          )}
          <Button variant="primary" onClick={primary}>
            {last ? t(campaign.primaryAction?.labelKey ?? 'announcement.gotIt') : t('announcement.next')}
          </Button>
        </>
      }
    >
      <div className="announcement-dialog__media">
        {campaign.media.kind === 'video' ? (
          <>
            <video src={campaign.media.src} poster={campaign.media.poster} autoPlay loop muted={muted} playsInline />
            <button
              type="button"
              className="announcement-dialog__mute"
              aria-label={t('announcement.toggleMute')}
              aria-pressed={!muted}
              onClick={() => setMuted(!muted)}
            >
              {muted ? '🔇' : '🔊'}
            </button>
          </>
        ) : (
          <img src={campaign.media.src} alt="" />
        )}
      </div>
      <p className="announcement-dialog__body">{t(campaign.bodyKey)}</p>
    </Dialog>
  );
}
