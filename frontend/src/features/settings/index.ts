// The settings page: what the rest of the app may use of it.

import type { ComponentProps } from 'react';
import { deferred } from '../../ui/deferred';

// Not on the first screen: its script is fetched when the page is first opened.
export const SettingsPage = deferred<NonNullable<ComponentProps<typeof import('./SettingsPage').SettingsPage>>>(() =>
  import('./SettingsPage').then((module) => module.SettingsPage),
);
