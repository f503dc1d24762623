// The cloud space pages. The team page is loaded on first use, as its own script.

import type { ComponentProps } from 'react';
import { deferred } from '../../ui/deferred';

// Not on the first screen: its script is fetched when the page is first opened.
export const PersonalSkillsPage = deferred<ComponentProps<typeof import('./PersonalSkillsPage').PersonalSkillsPage>>(() =>
  import('./PersonalSkillsPage').then((module) => module.PersonalSkillsPage),
);
export { catalogCache } from './catalogCache';
export { notifySpaceChanged } from './useSpaceRecords';
export { CloudDetailRenderer, type CloudDetailView } from './cloudDetail';
export { TeamSkillsPage, loadTeamSkillsPage } from './teamPageScript';
