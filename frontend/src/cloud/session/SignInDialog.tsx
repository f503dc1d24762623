// The sign-in dialog: a banner beside the form.

import { useTranslation } from '../../i18n';
import { Dialog } from '../../ui';
import { SignInForm } from './SignInForm';

export interface SignInDialogProps {
  open: boolean;
  onClose(): void;
  onAuthenticated?(): void;
}

export function SignInDialog({ open, onClose, onAuthenticated }: SignInDialogProps) {
  const { t } = useTranslation();
  return (
    <Dialog open={open} onClose={onClose} title={t('profile.unifiedLoginTitle')} className="sign-in-dialog">
      <div className="sign-in-dialog__body">
        <div className="sign-in-dialog__banner" aria-hidden="true">
          <span className="sign-in-dialog__logo" />
          <strong className="sign-in-dialog__heading">Quillmere</strong>
          <p>{t('authDialog.bannerDescription')}</p>
        </div>
        <div className="sign-in-dialog__main">
          <SignInForm
            onAuthenticated={() => {
              onClose();
              onAuthenticated?.();
            }}
          />
        </div>
      </div>
    </Dialog>
  );
}
