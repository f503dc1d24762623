// The main window: sidebar and main column with the title bar and the page surface.

import { useMemo, type ReactNode } from 'react';
import { platformWord } from '../../platform/platformWord';
import { useNavigationStore, type Page } from '../../stores';
import { useResolvedTheme } from '../../theme';
import { useAnnouncementCampaigns } from '../effects/useAnnouncementCampaigns';
import { useBootComplete } from '../effects/useBootComplete';
import { useDocumentLocale } from '../effects/useDocumentLocale';
import { useDocumentTheme } from '../effects/useDocumentTheme';
import { useNativeWindowTheme } from '../effects/useNativeWindowTheme';
import { useScanSourceMigration } from '../effects/useScanSourceMigration';
import { useWindowMaximized } from '../effects/useWindowMaximized';
import { AnnouncementDialog } from './AnnouncementDialog';
import { PageContainer } from './PageContainer';
import { SidebarFrame } from './SidebarFrame';
import { WindowTitlebar } from './WindowTitlebar';

export interface MainLayoutProps {
  // What the cloud and feature layers add: the account entry, the pages, and dialogs and hooks
  // that live as long as the layout.
  sidebarFooter?: ReactNode;
  sidebarBadge?: ReactNode;
  sidebarContent?: ReactNode;
  renderPage?: (page: Page) => ReactNode;
  /** Shown between the titlebar and the page. */
  banner?: ReactNode;
  children?: ReactNode;
}

export function MainLayout({ sidebarFooter, sidebarBadge, sidebarContent, renderPage, banner, children }: MainLayoutProps = {}) {
  const platform = useMemo(() => platformWord(), []);
  const theme = useResolvedTheme();
  const sidebarCollapsed = useNavigationStore((state) => state.sidebarCollapsed);

  useScanSourceMigration();
  useDocumentTheme(theme);
  useWindowMaximized();
  useDocumentLocale();
  useNativeWindowTheme(platform);
  useBootComplete();
  // Chosen a second after the page is up, so they never hold back its first frame.
  const announcements = useAnnouncementCampaigns(false);

  const classes = ['layout', `layout--${platform}`, `orvane-${theme}`, sidebarCollapsed ? 'layout--sidebar-collapsed' : null]
    .filter(Boolean)
    .join(' ');

  return (
    <div className={classes}>
      <SidebarFrame footer={sidebarFooter} badge={sidebarBadge}>
        {sidebarContent}
      </SidebarFrame>
      <main className="main">
        <WindowTitlebar platform={platform} />
        {banner}
        <div className="main__surface">
          <PageContainer renderPage={renderPage} />
        </div>
      </main>
      {children}
      {announcements.campaigns.length > 0 && <AnnouncementDialog campaigns={announcements.campaigns} onFinish={announcements.finish} />}
    </div>
  );
}
