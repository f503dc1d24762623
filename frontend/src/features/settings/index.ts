// The settings page: what the rest of the app may use of it.

export { SettingsPage } from './SettingsPage';
