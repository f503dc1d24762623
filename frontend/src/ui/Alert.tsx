import type { ReactNode } from 'react';

export interface AlertProps {
  variant?: 'info' | 'success' | 'warning' | 'error';
  title?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  className?: string;
}

export function Alert({ variant = 'info', title, children, actions, className }: AlertProps) {
  return (
    <div className={['ui-alert', `ui-alert--${variant}`, className].filter(Boolean).join(' ')} role={variant === 'error' ? 'alert' : 'status'}>
      <div className="ui-alert__content">
        {title !== undefined && <div className="ui-alert__title">{title}</div>}
        <div className="ui-alert__description">{children}</div>
      </div>
      {actions !== undefined && <div className="ui-alert__actions">{actions}</div>}
    </div>
  );
}
