// How a page shows a failure: the user-facing text, a client error event, and an error toast that
// offers a report when the failure is not the user's own doing.

import { useCallback } from 'react';
import { sanitizedFailureText } from '../../bridge';
import { useTranslation } from '../../i18n';
import { useErrorReportDialogStore } from '../../stores';
import { useToast } from '../../ui';
import { recordClientError, type ClientErrorOptions } from './events';

const REPORTABLE = new Set(['server', 'local-io', 'bug']);
const REPORTABLE_DURATION_MS = 12000;

export type ShowErrorPrompt = (error: unknown, fallback: string, options?: ClientErrorOptions) => string;

export function useErrorPrompt(): ShowErrorPrompt {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const openReport = useErrorReportDialogStore((state) => state.open);

  return useCallback(
    (error, fallback, options = {}) => {
      const text = sanitizedFailureText(error, fallback, t);
      const event = recordClientError(error, { ...options, message: text });
      const telemetry = {
        flow: options.flow,
        code: event.code,
        category: event.category,
        httpStatus: event.httpStatus,
        serverCode: event.serverCode,
        fingerprint: event.fingerprint,
      };
      if (REPORTABLE.has(event.category)) {
        showToast(text, 'error', {
          durationMs: REPORTABLE_DURATION_MS,
          pauseOnHover: true,
          dismissible: true,
          telemetry,
          action: { label: t('errors.reportIssue'), onClick: () => openReport(event.eventId) },
        });
      } else {
        showToast(text, 'error', { telemetry });
      }
      return text;
    },
    [t, showToast, openReport],
  );
}
