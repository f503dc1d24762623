// What a space page shows nobody signed in: the page title, why there is nothing to see, and the
// sign-in dialog, after which the personal space opens.

import { useState } from 'react';
import { SignInDialog } from '../../cloud';
import { useTranslation } from '../../i18n';
import { useNavigationStore } from '../../stores';
import { Button, EmptyState } from '../../ui';

export function SignedOutSpace({
  kind,
  title,
  loginTitle,
  loginDescription,
}: {
  kind: 'personal' | 'team';
  title: string;
  loginTitle: string;
  loginDescription?: string;
}) {
  const { t } = useTranslation();
  const [signInOpen, setSignInOpen] = useState(false);
  return (
    <div className={`${kind}-skills-page`}>
      <div className={`${kind}-skills__body`}>
        <header className="page-header">
          <div className="page-header__content">
            <h1 className="page-header__title">{title}</h1>
          </div>
        </header>
        <EmptyState
          title={loginTitle}
          description={loginDescription}
          actions={
            <Button variant="primary" onClick={() => setSignInOpen(true)}>
              {t('authDialog.loginNow')}
            </Button>
          }
        />
      </div>
      <SignInDialog
        open={signInOpen}
        onClose={() => setSignInOpen(false)}
        onAuthenticated={() => {
          setSignInOpen(false);
          useNavigationStore.getState().navigate({ page: 'personal-skills' });
        }}
      />
    </div>
  );
}
