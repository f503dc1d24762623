// The sidebar's frame with the brand. The navigation lists that fill it are built on the
// navigation store and added by the sidebar feature.

import type { ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { BrandMark } from './BrandMark';

export function SidebarFrame({ footer, badge, children }: { footer?: ReactNode; badge?: ReactNode; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <aside className="sidebar">
      <div className="sidebar__brand" aria-label={t('app.title')}>
        <BrandMark className="sidebar__brand-mark" />
        <span className="sidebar__brand-name">{t('app.title')}</span>
        {badge}
      </div>
      {children}
      {footer !== undefined && <div className="sidebar__footer">{footer}</div>}
    </aside>
  );
}
