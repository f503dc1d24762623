// The host's pickers and the start-at-login entry.

import { invoke } from './transport';

// The chosen folder, or null when the user cancelled.
export const pickFolder = (a: { title: string }) => invoke<string | null>('plugin:dialog|open', { directory: true, multiple: false, title: a.title });

// One path, several, or null when the user cancelled.
export const pickFolders = (a: { title: string }) =>
  invoke<string | string[] | null>('plugin:dialog|open', { directory: true, multiple: true, title: a.title });

export const pickSaveFile = (a: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] }) =>
  invoke<string | null>('plugin:dialog|save', { title: a.title, defaultPath: a.defaultPath, filters: a.filters });

export const autostartIsEnabled = () => invoke<boolean | null>('plugin:autostart|is_enabled');
export const enableAutostart = () => invoke<void>('plugin:autostart|enable');
export const disableAutostart = () => invoke<void>('plugin:autostart|disable');
