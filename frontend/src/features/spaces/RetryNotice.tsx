// A space page's failure notice with its retry button.

import type { ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { Alert, Button } from '../../ui';

export function RetryNotice({
  className,
  retryLabel,
  onRetry,
  children,
}: {
  className: string;
  retryLabel: string;
  onRetry: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Alert
      variant="error"
      className={className}
      actions={
        <Button size="small" variant="ghost" onClick={onRetry}>
          {t(retryLabel)}
        </Button>
      }
    >
      {children}
    </Alert>
  );
}
