// The report dialog: the failure's code, time and request id, an optional note, and the send.

import { useState } from 'react';
import { sanitizedFailureText } from '../../bridge';
import { useTranslation } from '../../i18n';
import { getDeviceId, useErrorReportDialogStore } from '../../stores';
import { Alert, Button, Dialog, useToast } from '../../ui';
import { sendClientErrorReport } from '../client/endpoints';
import { findClientEvent, recentRequestEvents, rememberSubmittedReport, submittedReportId } from './events';

const MAX_NOTE = 2000;

export function ErrorReportDialog() {
  const activeEventId = useErrorReportDialogStore((state) => state.activeEventId);
  // A fresh form for each event: the key resets note, failure and busy state.
  return activeEventId ? <ReportForm key={activeEventId} eventId={activeEventId} /> : null;
}

function ReportForm({ eventId }: { eventId: string }) {
  const { t, formatDateTime } = useTranslation();
  const { showToast } = useToast();
  const close = useErrorReportDialogStore((state) => state.close);
  const [note, setNote] = useState('');
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const event = findClientEvent(eventId);

  async function submit() {
    if (!event || busy) return;
    if (submittedReportId(eventId) !== undefined) {
      showToast(t('errors.reportSubmitted'), 'success');
      close();
      return;
    }
    setBusy(true);
    setFailure(null);
    const trimmed = note.trim().slice(0, MAX_NOTE);
    const report = {
      schema: 1,
      deviceId: getDeviceId(),
      event,
      recentRequests: recentRequestEvents(5),
      ...(trimmed !== '' ? { userNote: trimmed } : {}),
    };
    try {
      const reportId = await sendClientErrorReport(report);
      rememberSubmittedReport(eventId, reportId ?? '');
      showToast(t('errors.reportSubmitted'), 'success');
      close();
    } catch (error) {
      setFailure(sanitizedFailureText(error, t('errors.reportFailed'), t));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog
      open
      className="ui-dialog--form error-report-dialog"
      title={t('errors.reportDialogTitle')}
      description={t('errors.reportDialogDescription')}
      onClose={close}
      closeDisabled={busy}
      actions={
        <>
          <Button variant="secondary" onClick={close} disabled={busy}>
            {t('errors.reportCancel')}
          </Button>
          <Button variant="primary" onClick={() => void submit()} busy={busy} disabled={!event}>
            {t('errors.reportSubmit')}
          </Button>
        </>
      }
    >
      {event ? (
        <div className="error-report">
          <dl className="error-report__meta">
            <div>
              <dt>{t('errors.reportCode')}</dt>
              <dd className="error-report__code">{event.code}</dd>
            </div>
            <div>
              <dt>{t('errors.reportTime')}</dt>
              <dd>{formatDateTime(event.occurredAt)}</dd>
            </div>
            <div>
              <dt>{t('errors.reportRequestId')}</dt>
              <dd className="error-report__request-id">{event.requestId ?? '—'}</dd>
            </div>
          </dl>
          <p className="error-report__message">{event.message}</p>
          <div className="ui-field">
            <label className="ui-field__label" htmlFor={`report-note-${eventId}`}>
              {t('errors.reportNoteLabel')}
            </label>
            <textarea
              id={`report-note-${eventId}`}
              className="ui-textarea"
              maxLength={MAX_NOTE}
              placeholder={t('errors.reportNotePlaceholder')}
              value={note}
              disabled={busy}
              onChange={(e) => setNote(e.target.value)}
            />
          </div>
          <p className="error-report__privacy">{t('errors.reportPrivacy')}</p>
          {failure !== null && <Alert variant="error">{failure}</Alert>}
        </div>
      ) : (
        <Alert variant="warning">{t('errors.reportMissing')}</Alert>
      )}
    </Dialog>
  );
}
