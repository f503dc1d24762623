import type { ReactNode } from 'react';
import emptyStateImage from './assets/empty-state.svg';

export interface EmptyStateProps {
  title: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
  actions?: ReactNode;
}

export function EmptyState({ title, description, icon, actions }: EmptyStateProps) {
  return (
    <div className="ui-empty-state">
      <div className="ui-empty-state__icon" aria-hidden="true">
        {icon ?? <img src={emptyStateImage} alt="" draggable={false} />}
      </div>
      <h3 className="ui-empty-state__title">{title}</h3>
      {description !== undefined && <p className="ui-empty-state__description">{description}</p>}
      <div className="ui-empty-state__actions">{actions}</div>
    </div>
  );
}
