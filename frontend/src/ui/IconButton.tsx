import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { Tooltip } from './Tooltip';

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type' | 'aria-label'> {
  label: string;
  icon: ReactNode;
  variant?: 'ghost' | 'secondary' | 'danger';
  type?: 'button' | 'submit' | 'reset';
}

export function IconButton({ label, icon, variant = 'ghost', type = 'button', className, ...rest }: IconButtonProps) {
  const classes = ['ui-icon-button', `ui-icon-button--${variant}`, className].filter(Boolean).join(' ');
  return (
    <Tooltip content={label}>
      <button {...rest} type={type} className={classes} aria-label={label}>
        {icon}
      </button>
    </Tooltip>
  );
}
