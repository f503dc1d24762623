// Bringing skills into a cloud space from folders, screenshots and links.

import { deferred } from '../../ui/deferred';

// Only the quick-import window shows its page: the main window does not fetch it.
export const QuickImportPage = deferred(() => import('./QuickImportPage').then((module) => module.QuickImportPage));
export { SpaceImport, type SpaceImportProps } from './SpaceImport';
