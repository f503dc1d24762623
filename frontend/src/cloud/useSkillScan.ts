// A page's handle on the one shared scan: its own busy flag, error and status, the progress toast
// of a visible scan and the report of a failed one. It lives here, beside the failure reports,
// because the device page and the space pages both scan.

import { useCallback, useRef, useState } from 'react';
import { useErrorPrompt } from './errors/useErrorPrompt';
import { useTranslation } from '../i18n';
import { runScan } from '../stores';
import { useToast } from '../ui';

export type ScanStatus = 'idle' | 'scanning' | 'success' | 'error';

export function useSkillScan() {
  const { t } = useTranslation();
  const { showToast, dismissToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<ScanStatus>('idle');
  const live = useRef(true);

  const scan = useCallback(
    async (options: { silent?: boolean; afterCurrent?: boolean } = {}) => {
      let toastId: string | null = null;
      const onStart = () => {
        setScanning(true);
        setStatus('scanning');
        setError(null);
        if (!options.silent) toastId = showToast(t('skills.globalScanning'), 'loading', { durationMs: 0 });
      };
      try {
        const result = await runScan({ ...options, onStart });
        setStatus('success');
        return result;
      } catch (failure) {
        const message =
          failure instanceof Error && failure.message ? failure.message : typeof failure === 'string' && failure ? failure : t('scan.failed');
        setError(message);
        setStatus('error');
        if (!options.silent) showErrorPrompt(failure, t('scan.failed'), { flow: 'local-scan' });
        throw failure;
      } finally {
        if (toastId) dismissToast(toastId);
        if (live.current) setScanning(false);
      }
    },
    [t, showToast, dismissToast, showErrorPrompt],
  );

  return { scan, scanning, error, status };
}
