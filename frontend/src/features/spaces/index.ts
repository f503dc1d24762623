// The cloud space pages. The team page is loaded on first use, as its own script.

export { PersonalSkillsPage } from './PersonalSkillsPage';
export { catalogCache } from './catalogCache';
export { notifySpaceChanged } from './useSpaceRecords';
export { CloudDetailRenderer, type CloudDetailView } from './cloudDetail';
export { TeamSkillsPage, loadTeamSkillsPage } from './teamPageScript';
