// A settings card: a title, an optional description and the card's control.

import type { ReactNode } from 'react';

export function Card({ title, description, children, className }: { title: string; description?: string; children?: ReactNode; className?: string }) {
  return (
    <div className={['settings-card', className].filter(Boolean).join(' ')}>
      <div className="settings-card__copy">
        <h3>{title}</h3>
        {description !== undefined && <p>{description}</p>}
      </div>
      {children}
    </div>
  );
}
