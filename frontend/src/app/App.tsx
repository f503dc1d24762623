// Which application this window runs: the quick-import window has its own, every other window
// shows the main layout.

import { QuickImportWindow } from '../features/quick-import';
import { ToastProvider } from '../ui';
import { MainLayout } from './layout/MainLayout';

export function App({ quickImport }: { quickImport: boolean }) {
  return <ToastProvider>{quickImport ? <QuickImportWindow /> : <MainLayout />}</ToastProvider>;
}
