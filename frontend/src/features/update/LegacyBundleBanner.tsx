// A notice for copies still running from the installer of the application's old name: only a new
// package brings the new name and icon. Dismissing it is remembered for good.

import { useEffect, useState } from 'react';
import { openExternal } from '../../bridge';
import { productWebOrigin } from '../../cloud';
import { useTranslation } from '../../i18n';
import { Button } from '../../ui';
import { runtimeBundleInfo } from './updateStore';

export const SUPPRESSED_PROMPTS_KEY = 'orvane-suppressed-prompts';
const PROMPT_ID = 'legacy-macos-bundle';

function suppressedPrompts(): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(SUPPRESSED_PROMPTS_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === 'string') : [];
  } catch {
    return [];
  }
}

function suppressPrompt(id: string) {
  const prompts = suppressedPrompts();
  if (prompts.includes(id)) return;
  try {
    localStorage.setItem(SUPPRESSED_PROMPTS_KEY, JSON.stringify([...prompts, id]));
  } catch {
    /* storage failures are ignored */
  }
}

export function LegacyBundleBanner() {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);

  useEffect(() => {
    if (suppressedPrompts().includes(PROMPT_ID)) return;
    let live = true;
    void runtimeBundleInfo().then((info) => {
      if (live && info.legacyBundle) setShown(true);
    });
    return () => {
      live = false;
    };
  }, []);

  if (!shown) return null;
  return (
    <div className="legacy-bundle-banner" role="status">
      <div className="legacy-bundle-banner__body">
        <div className="legacy-bundle-banner__title">{t('legacyBundle.title')}</div>
        <div className="legacy-bundle-banner__hint">{t('legacyBundle.hint')}</div>
      </div>
      <div className="legacy-bundle-banner__actions">
        <Button size="small" variant="primary" onClick={() => void openExternal(`${productWebOrigin()}/#download`)}>
          {t('legacyBundle.download')}
        </Button>
        <Button
          size="small"
          variant="ghost"
          onClick={() => {
            suppressPrompt(PROMPT_ID);
            setShown(false);
          }}
        >
          {t('legacyBundle.dismiss')}
        </Button>
      </div>
    </div>
  );
}
