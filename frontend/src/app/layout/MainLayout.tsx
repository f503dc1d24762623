// The main window: sidebar and main column with the title bar and the page surface.

import { useMemo } from 'react';
import { platformWord } from '../../platform/platformWord';
import { useNavigationStore } from '../../stores';
import { useResolvedTheme } from '../../theme';
import { useAnnouncementCampaigns } from '../effects/useAnnouncementCampaigns';
import { useBootComplete } from '../effects/useBootComplete';
import { useDocumentLocale } from '../effects/useDocumentLocale';
import { useDocumentTheme } from '../effects/useDocumentTheme';
import { useNativeWindowTheme } from '../effects/useNativeWindowTheme';
import { useScanSourceMigration } from '../effects/useScanSourceMigration';
import { useWindowMaximized } from '../effects/useWindowMaximized';
import { PageContainer } from './PageContainer';
import { SidebarFrame } from './SidebarFrame';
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
