// Which application this window runs: the quick-import window has its own, every other window
// shows the main layout.

import { lazy, Suspense } from 'react';
import { DeviceSkillsPage } from '../features/device-skills';
import { PersonalSkillsPage, loadTeamSkillsPage } from '../features/spaces';
import { QuickImportWindow } from '../features/quick-import';
import { SettingsPage } from '../features/settings';
import { CloudSyncProvider } from '../cloud';
import { ToastProvider } from '../ui';
import { CloudShell } from './CloudShell';
import { AccountArea } from './layout/AccountArea';
import { MainLayout } from './layout/MainLayout';
import { BetaBadge, SidebarNavigation, SidebarToggle } from './layout/sidebar/Sidebar';
import { AppWiring } from './AppWiring';

const TeamSkillsPage = lazy(loadTeamSkillsPage);

export function App({ quickImport }: { quickImport: boolean }) {
  return (
    <ToastProvider>
      {quickImport ? (
        <QuickImportWindow />
      ) : (
        <CloudSyncProvider>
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
                <SettingsPage />
              ) : page === 'device-skills' ? (
                <DeviceSkillsPage />
              ) : page === 'personal-skills' ? (
                <PersonalSkillsPage />
              ) : page === 'team-skills' ? (
                <Suspense fallback={null}>
                  <TeamSkillsPage />
                </Suspense>
              ) : null
            }
          >
            <CloudShell />
            <AppWiring />
          </MainLayout>
        </CloudSyncProvider>
      )}
    </ToastProvider>
  );
}
