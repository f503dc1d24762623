// The quick-import window: what the rest of the app may use of it.

export { QuickImportWindow } from './QuickImportWindow';
