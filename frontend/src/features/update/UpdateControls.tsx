// The settings page's update controls: a status line, the check or install button, and the error
// of the last operation.

import { useState } from 'react';
import { sanitizedFailureText } from '../../bridge';
import { useTranslation } from '../../i18n';
import { Alert, Button, useToast } from '../../ui';
import type { ReleaseLookup } from './rules';
import { useUpdateStore } from './updateStore';

export function UpdateControls() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const { readyUpdate, status, downloadingVersion, checkForUpdate, installReadyUpdate } = useUpdateStore();
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [last, setLast] = useState<ReleaseLookup | null>(null);

  const check = async () => {
    setChecking(true);
    setError(null);
    try {
      const result = await checkForUpdate({ manual: true });
      if (result) {
        setLast(result);
        if (!result.hasUpdate) showToast(t('settings.upToDate'), 'success');
        else if (!useUpdateStore.getState().readyUpdate && !result.updaterManifestUrl) setError(t('settings.updateManualOnly'));
      }
    } catch (failure) {
      setError(sanitizedFailureText(failure, t('settings.updateCheckFailed'), t));
    } finally {
      setChecking(false);
    }
  };

  const install = async () => {
    setError(null);
    try {
      await installReadyUpdate();
    } catch (failure) {
      setError(sanitizedFailureText(failure, t('settings.updateInstallFailed'), t));
    }
  };

  const line =
    error ??
    (status === 'downloading'
      ? t('settings.downloadingUpdate', { version: downloadingVersion ?? '' })
      : readyUpdate
        ? t('settings.updateReady', { version: readyUpdate.version })
        : last
          ? last.hasUpdate
            ? t('settings.updateFound', { version: last.latestVersion })
            : t('settings.upToDate')
          : t('settings.updateIdleHint'));

  return (
    <>
      <span className="settings-update-card__status" data-testid="settings-update-status">
        {line}
      </span>
      {readyUpdate ? (
        <Button variant="primary" size="small" busy={status === 'installing'} onClick={() => void install()}>
          {t('updates.upgradeNow')}
        </Button>
      ) : (
        <Button variant="secondary" size="small" busy={checking} onClick={() => void check()}>
          {checking ? t('settings.checkingUpdate') : t('settings.checkUpdate')}
        </Button>
      )}
      {error !== null && (
        <Alert variant="error" title={t('settings.updateFailedTitle')}>
          {error}
        </Alert>
      )}
    </>
  );
}
