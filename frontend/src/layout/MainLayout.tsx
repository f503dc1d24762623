// The main window: sidebar and main column with the title bar and the page surface.

import { useMemo } from 'react';
import { platformWord } from '../platform/platformWord';
import { useNavigationStore } from '../stores';
import { useResolvedTheme } from '../theme';
import { PageContainer } from './PageContainer';
import { SidebarFrame } from './SidebarFrame';
import { useAnnouncementCampaigns } from './useAnnouncementCampaigns';
import { useBootComplete } from './useBootComplete';
import { useDocumentLocale } from './useDocumentLocale';
import { useDocumentTheme } from './useDocumentTheme';
import { useNativeWindowTheme } from './useNativeWindowTheme';
import { useScanSourceMigration } from './useScanSourceMigration';
import { useWindowMaximized } from './useWindowMaximized';
import { WindowTitlebar } from './WindowTitlebar';

export function MainLayout() {
  const platform = useMemo(() => platformWord(), []);
  const theme = useResolvedTheme();
  const sidebarCollapsed = useNavigationStore((state) => state.sidebarCollapsed);

  useScanSourceMigration();
  useDocumentTheme(theme);
  useWindowMaximized();
  useDocumentLocale();
  useNativeWindowTheme(platform);
  useBootComplete();
  // Chosen once the layout is up; the announcement dialog pages through them.
  useAnnouncementCampaigns(false);

  const classes = ['layout', `layout--${platform}`, `orvane-${theme}`, sidebarCollapsed ? 'layout--sidebar-collapsed' : null]
    .filter(Boolean)
    .join(' ');

  return (
    <div className={classes}>
      <SidebarFrame />
      <main className="main">
        <WindowTitlebar platform={platform} />
        <div className="main__surface">
          <PageContainer />
        </div>
      </main>
    </div>
  );
}
