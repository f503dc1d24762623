// Which application this window runs: the quick-import window has its own, every other window
// shows the main layout.

import { MainLayout } from './layout/MainLayout';
import { ToastProvider } from './ui';

export function App({ quickImport }: { quickImport: boolean }) {
  return <ToastProvider>{quickImport ? <div className="quick-import" /> : <MainLayout />}</ToastProvider>;
}
