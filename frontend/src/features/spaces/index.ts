// The cloud space pages. The team page is loaded on first use, as its own script.

export { PersonalSkillsPage } from './PersonalSkillsPage';
export { catalogCache } from './catalogCache';
export { CloudDetailRenderer, type CloudDetailView } from './cloudDetail';
// The team page is its own script, fetched the first time it is shown.
export const loadTeamSkillsPage = () => import('./TeamSkillsPage');
