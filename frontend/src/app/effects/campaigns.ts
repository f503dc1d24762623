// Announcements shown once per installation after an update that brought the feature.

import type { MessageKey } from '../../i18n';
import captureShortcutImage from '../assets/capture-shortcut.svg';
import skillCoverImage from '../assets/skill-cover.svg';

export interface Campaign {
  id: string;
  minVersion: string;
  maxVersion?: string;
  priority?: number;
  media: { kind: 'image' | 'video'; src: string; poster?: string };
  titleKey: MessageKey;
  bodyKey: MessageKey;
  primaryAction?: { labelKey: MessageKey; action: { route: string } | { url: string } };
}

export const CAMPAIGNS: readonly Campaign[] = [
  {
    id: 'capture-shortcut',
    minVersion: '0.7.2',
    media: { kind: 'image', src: captureShortcutImage },
    titleKey: 'announcement.campaign.captureShortcut.title',
    bodyKey: 'announcement.campaign.captureShortcut.body',
  },
  {
    id: 'skill-cover-styles',
    minVersion: '0.7.1',
    media: { kind: 'image', src: skillCoverImage },
    titleKey: 'announcement.campaign.skillCover.title',
    bodyKey: 'announcement.campaign.skillCover.body',
  },
];

// Numeric comparison of dotted versions; a pre-release ("0.7.2-beta.1") sorts before its release.
export function compareVersions(a: string, b: string): number {
  const split = (version: string) => {
    const [core = '', pre] = version.trim().replace(/^v/i, '').split('+')[0]!.split(/-(.*)/s);
    return { parts: core.split('.').map((part) => Number.parseInt(part, 10) || 0), pre };
  };
  const left = split(a);
  const right = split(b);
  const length = Math.max(left.parts.length, right.parts.length);
  for (let index = 0; index < length; index += 1) {
    const difference = (left.parts[index] ?? 0) - (right.parts[index] ?? 0);
    if (difference !== 0) return Math.sign(difference);
  }
  if (left.pre === right.pre) return 0;
  if (left.pre === undefined) return 1;
  if (right.pre === undefined) return -1;
  return left.pre < right.pre ? -1 : 1;
}

export function pendingCampaigns(version: string, seenIds: readonly string[], campaigns: readonly Campaign[] = CAMPAIGNS): Campaign[] {
  const seen = new Set(seenIds);
  return campaigns
    .filter(
      (campaign) =>
        compareVersions(campaign.minVersion, version) <= 0 &&
        (campaign.maxVersion === undefined || compareVersions(campaign.maxVersion, version) > 0) &&
        !seen.has(campaign.id),
    )
    .map((campaign, order) => ({ campaign, order }))
    .sort((a, b) => (b.campaign.priority ?? 0) - (a.campaign.priority ?? 0) || a.order - b.order)
    .map(({ campaign }) => campaign);
}
