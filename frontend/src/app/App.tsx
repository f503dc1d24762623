// Which application this window runs: the quick-import window has its own, every other window
// shows the main layout.

import { DeviceSkillsPage } from '../features/device-skills';
import { QuickImportPage, SpaceImport } from '../features/import';
import { SettingsPage } from '../features/settings';
import { UpdateControls, UpdateScheduler } from '../features/update';
import { ToastProvider } from '../ui';
import { CloudShell } from './CloudShell';
import { AccountArea } from './layout/AccountArea';
import { MainLayout } from './layout/MainLayout';
import { BetaBadge, SidebarNavigation, SidebarToggle } from './layout/sidebar/Sidebar';
import { AppWiring } from './AppWiring';

export function App({ quickImport }: { quickImport: boolean }) {
  return (
    <ToastProvider>
      {quickImport ? (
        <QuickImportPage />
      ) : (
        <MainLayout
          sidebarFooter={
            <>
              <SidebarToggle />
              <AccountArea />
            </>
          }
          sidebarBadge={<BetaBadge />}
          sidebarContent={<SidebarNavigation />}
          renderPage={(page) =>
            page === 'settings' ? (
              <SettingsPage updateControls={<UpdateControls />} />
            ) : page === 'device-skills' ? (
              <DeviceSkillsPage />
            ) : page === 'personal-skills' ? (
              <SpaceImport space="personal" />
            ) : null
          }
        >
          <CloudShell />
          <AppWiring />
          <UpdateScheduler />
        </MainLayout>
      )}
    </ToastProvider>
  );
}
