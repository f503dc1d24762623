// The scan's issues: one entry per issue with a title and a suggestion for its code.

import type { ScanIssue } from '../../bridge';
import { useTranslation, type TranslationKey } from '../../i18n';
import { Button, Dialog } from '../../ui';

const ISSUE_TEXTS: Record<string, { title: TranslationKey; suggestion: TranslationKey }> = {
  permission_denied: { title: 'deviceSkills.scanIssuePermissionDenied', suggestion: 'deviceSkills.scanIssuePermissionSuggestion' },
  link_outside_root: { title: 'deviceSkills.scanIssueLinkOutsideRoot', suggestion: 'deviceSkills.scanIssueLinkSuggestion' },
  unreadable_skill: { title: 'deviceSkills.scanIssueUnreadableSkill', suggestion: 'deviceSkills.scanIssueSkillSuggestion' },
  unreadable_directory: { title: 'deviceSkills.scanIssueUnreadableDirectory', suggestion: 'deviceSkills.scanIssueDirectorySuggestion' },
  foreign_link_adopt_failed: { title: 'deviceSkills.scanIssueForeignAdoptFailed', suggestion: 'deviceSkills.scanIssueForeignAdoptSuggestion' },
  library_link_adopt_failed: {
    title: 'deviceSkills.scanIssueLibraryLinkAdoptFailed',
    suggestion: 'deviceSkills.scanIssueLibraryLinkAdoptSuggestion',
  },
  shared_root_link_skipped: { title: 'deviceSkills.scanIssueSharedLinkSkipped', suggestion: 'deviceSkills.scanIssueSharedLinkSuggestion' },
};

export function issueTexts(code: string) {
  return Object.hasOwn(ISSUE_TEXTS, code) ? ISSUE_TEXTS[code] : undefined;
}

export function ScanIssuesDialog({ open, issues, onClose }: { open: boolean; issues: readonly ScanIssue[]; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Dialog
      open={open && issues.length > 0}
      title={t('deviceSkills.scanIssuesTitle')}
      description={t('deviceSkills.scanIssuesDescription', { count: issues.length })}
      onClose={onClose}
      className="scan-issues-dialog"
      actions={
        <Button variant="primary" onClick={onClose}>
          {t('deviceSkills.close')}
        </Button>
      }
    >
      <ul className="scan-issues-dialog__list">
        {issues.map((issue, index) => {
          const texts = issueTexts(issue.code);
          return (
            <li key={`${issue.path}-${index}`} className="scan-issues-dialog__item">
              <div className="scan-issues-dialog__head">
                <span className="scan-issues-dialog__title">{texts ? t(texts.title) : ''}</span>
                <span className="badge badge--warning scan-issues-dialog__code">{issue.code}</span>
              </div>
              <div className="scan-issues-dialog__path" title={issue.path}>
                {issue.path}
              </div>
              {texts && <p className="scan-issues-dialog__suggestion">{t(texts.suggestion)}</p>}
              <details className="scan-issues-dialog__details">
                <summary>{t('deviceSkills.scanIssueTechnicalDetails')}</summary>
                <pre>{issue.message}</pre>
              </details>
            </li>
          );
        })}
      </ul>
    </Dialog>
  );
}
