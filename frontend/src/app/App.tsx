// Which application this window runs: the quick-import window has its own, every other window
// shows the main layout.

import { QuickImportWindow } from '../features/quick-import';
import { SettingsPage } from '../features/settings';
import { ToastProvider } from '../ui';
import { CloudShell } from './CloudShell';
import { AccountArea } from './layout/AccountArea';
import { MainLayout } from './layout/MainLayout';

export function App({ quickImport }: { quickImport: boolean }) {
  return (
    <ToastProvider>
      {quickImport ? (
        <QuickImportWindow />
      ) : (
        <MainLayout sidebarFooter={<AccountArea />} renderPage={(page) => (page === 'settings' ? <SettingsPage /> : null)}>
          <CloudShell />
        </MainLayout>
      )}
    </ToastProvider>
  );
}
