// The campaigns still to show, chosen a second after the layout mounts (so they never compete with
// the first paint) and only while nothing else is on screen.

import { useCallback, useEffect, useState } from 'react';
import { appVersion, isDesktop } from '../../bridge';
import { useSettingsStore } from '../../stores';
import { pendingCampaigns, type Campaign } from './campaigns';

const SELECTION_DELAY_MS = 1000;

export function useAnnouncementCampaigns(signInOpen: boolean): { campaigns: Campaign[]; finish(): void } {
  const seenIds = useSettingsStore((state) => state.seenAnnouncementIds);
  const [campaigns, setCampaigns] = useState<Campaign[]>([]);
  const showing = campaigns.length > 0;

  useEffect(() => {
    if (signInOpen || showing || !isDesktop()) return undefined;
    let cancelled = false;
    const timer = setTimeout(() => {
      appVersion().then(
        (version) => {
          if (!cancelled) setCampaigns(pendingCampaigns(version, seenIds));
        },
        () => {
          /* no version, no announcements */
        },
      );
    }, SELECTION_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [signInOpen, showing, seenIds]);

  const finish = useCallback(() => {
    useSettingsStore.getState().markAnnouncementsSeen(campaigns.map((campaign) => campaign.id));
    setCampaigns([]);
  }, [campaigns]);

  return { campaigns, finish };
}
