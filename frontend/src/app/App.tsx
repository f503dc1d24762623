// Which application this window runs: the quick-import window has its own, every other window
// shows the main layout.

import { Suspense } from 'react';
import { CloudDetailDialog, DeviceSkillsPage } from '../features/device-skills';
import { CloudDetailRenderer, PersonalSkillsPage, TeamSkillsPage, type CloudDetailView } from '../features/spaces';
import { QuickImportPage, SpaceImport } from '../features/import';
import { SettingsPage } from '../features/settings';
import { LegacyBundleBanner, UpdateControls, UpdateScheduler } from '../features/update';
import { CloudSyncProvider, useRuntimeConfigRefresh } from '../cloud';
import { ErrorBoundary, ToastProvider } from '../ui';
import { CloudShell } from './CloudShell';
import { AccountArea } from './layout/AccountArea';
import { MainLayout } from './layout/MainLayout';
import { BetaBadge, SidebarNavigation, SidebarToggle } from './layout/sidebar/Sidebar';
import { AppWiring } from './AppWiring';
import { useDocumentTheme } from './effects/useDocumentTheme';
import { useSettingsFromOtherWindows } from './effects/useSettingsFromOtherWindows';
import { useResolvedTheme } from '../theme';

// The space pages show their skills' detail in the device page's dialog, in its cloud form.
const renderCloudDetail = (view: CloudDetailView) => <CloudDetailDialog {...view} />;

// The small window follows the chosen theme as the main window does, and the runtime configuration
// of the service on the main window's schedule.
function QuickImportWindow() {
  useDocumentTheme(useResolvedTheme());
  useRuntimeConfigRefresh();
  return (
    <ErrorBoundary>
      <QuickImportPage />
    </ErrorBoundary>
  );
}

export function App({ quickImport }: { quickImport: boolean }) {
  useSettingsFromOtherWindows();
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
            banner={<LegacyBundleBanner />}
            sidebarContent={<SidebarNavigation />}
            renderPage={(page) =>
              page === 'settings' ? (
                <SettingsPage updateControls={<UpdateControls />} />
              ) : page === 'device-skills' ? (
                <DeviceSkillsPage />
              ) : page === 'personal-skills' ? (
                <CloudDetailRenderer.Provider value={renderCloudDetail}>
                  <PersonalSkillsPage importSlot={(refresh) => <SpaceImport space="personal" refresh={refresh} />} />
                </CloudDetailRenderer.Provider>
              ) : page === 'team-skills' ? (
                <CloudDetailRenderer.Provider value={renderCloudDetail}>
                  <Suspense fallback={null}>
                    <TeamSkillsPage importSlot={(refresh) => <SpaceImport space="team" refresh={refresh} />} />
                  </Suspense>
                </CloudDetailRenderer.Provider>
              ) : null
            }
          >
            <CloudShell />
            <AppWiring />
            <UpdateScheduler />
          </MainLayout>
        </CloudSyncProvider>
      )}
    </ToastProvider>
  );
}
