// Bringing skills into a cloud space from folders, screenshots and links.

import { deferred } from '../../ui/deferred';
import type { SpaceImportProps } from './SpaceImport';

// Each window fetches only its own: the quick-import window its page, the main window the import
// controls of the space pages when one is first opened.
export const QuickImportPage = deferred(() => import('./QuickImportPage').then((module) => module.QuickImportPage));
export const SpaceImport = deferred<SpaceImportProps>(() => import('./SpaceImport').then((module) => module.SpaceImport));
export type { SpaceImportProps };
