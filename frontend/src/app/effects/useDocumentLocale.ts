import { useEffect } from 'react';
import { useTranslation } from '../../i18n';

// The document's language and title follow the chosen locale.
export function useDocumentLocale(): void {
  const { locale, t } = useTranslation();
  useEffect(() => {
    document.documentElement.lang = locale;
    document.title = t('app.title');
  }, [locale, t]);
}
