// The main window's import dialog: add sources, confirm what goes into which space, see the result
// of every skill. It renders the import flow's state and owns only its source lists.

import { useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { copyText, type ImportSourceRef } from '../../bridge';
import { useTranslation } from '../../i18n';
import { DEFAULT_CAPTURE_SHORTCUT, DEFAULT_LINK_SHORTCUT, displayShortcut } from '../../platform/shortcuts';
import { Alert, Button, Dialog, DropdownSelect } from '../../ui';
import { CheckGlyph, CrossGlyph } from '../../ui/icons';
import { ACCEPTED_TYPES, MAX_IMAGES, type RecognitionImageErrorCode } from './images';
import {
  isChoosable,
  type ImportPhase,
  type ImportRow,
  type ImportTab,
  type ResultEntry,
  type SourceFailure,
  type SpaceOption,
  type UnresolvedCandidate,
} from './model';
import { useImportSourceInputs, type ImportSourceInputs } from './useImportSourceInputs';

const COPIED_MS = 1500;

export function lastPathSegment(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const segment = trimmed.split(/[\\/]/).pop() ?? '';
  return segment === '' ? path : segment;
}

export interface SkillImportDialogProps {
  open: boolean;
  tab: ImportTab;
  phase: ImportPhase;
  error: string | null;
  warnings: string[];
  rows: ImportRow[];
  failures: SourceFailure[];
  unresolved: UnresolvedCandidate[];
  selectedKeys: ReadonlySet<string>;
  spaceKey: string;
  submitting: boolean;
  results: ResultEntry[];
  catalogLoading: boolean;
  catalogError: string | null;
  spaces: SpaceOption[];
  onTabChange(tab: ImportTab): void;
  onRecognize(files: File[]): void;
  onImportFolders(paths: string[]): void;
  onToggleSkill(key: string, on: boolean): void;
  onSelectAll(on: boolean): void;
  onSpaceChange(key: string): void;
  onRetrySource(source: ImportSourceRef): void;
  onRetryUnresolved(index: number, text: string): void;
  onReset(): void;
  onBack(): void;
  onViewSpace(): void;
  onConfirm(): void;
  onClose(): void;
}

const IMAGE_ERROR_KEYS: Record<RecognitionImageErrorCode, string> = {
  'too-many': 'deviceSkills.importImageErrorTooMany',
  'unsupported-type': 'deviceSkills.importImageErrorType',
  'source-too-large': 'deviceSkills.importImageErrorSize',
  'output-too-large': 'deviceSkills.importImageErrorOutput',
  'decode-failed': 'deviceSkills.importImageErrorDecode',
};

const STATUS_KEYS: Record<ImportRow['status'], string> = {
  new: 'deviceSkills.importStatusNew',
  update: 'deviceSkills.importStatusUpdate',
  identical: 'deviceSkills.importStatusExisting',
  duplicate: 'deviceSkills.importStatusDuplicate',
};

export function SkillImportDialog(props: SkillImportDialogProps) {
  return props.open ? <OpenImportDialog {...props} /> : null;
}

function OpenImportDialog(props: SkillImportDialogProps) {
  const { t } = useTranslation();
  const { phase, submitting, rows, results, tab } = props;
  const inputs = useImportSourceInputs({
    open: props.open,
    tab,
    active: phase === 'input' && !submitting,
    labels: {
      imageError: (code) => t(IMAGE_ERROR_KEYS[code], { max: MAX_IMAGES }),
      folderPick: t('deviceSkills.importFolderPick'),
      folderPickFailed: t('deviceSkills.importFolderPickFailed'),
    },
  });

  const confirmStep = phase === 'ready' && !submitting;
  const resultStep = phase === 'result' && !submitting;
  const busy = phase === 'resolving' || phase === 'recognizing';
  const stepIndex = resultStep ? 2 : confirmStep || submitting ? 1 : 0;
  const choosable = rows.filter(isChoosable);
  const chosen = choosable.filter((row) => props.selectedKeys.has(row.key));
  const allChosen = choosable.length > 0 && chosen.length === choosable.length;
  const counts = useMemo(() => {
    const by = (status: ResultEntry['status']) => results.filter((r) => r.status === status).length;
    return {
      imported: by('imported'),
      pending: by('pending'),
      failed: by('failed'),
      rejected: by('rejected'),
      processed: results.length - by('waiting'),
    };
  }, [results]);
  const spaceLabel = props.spaces.find((s) => s.key === props.spaceKey)?.label ?? '';

  const close = () => {
    if (submitting) return;
    inputs.reset();
    props.onClose();
  };

  const footer = (() => {
    if (submitting) {
      return footerOf(
        t('skillImport.autoResult'),
        null,
        <Button variant="primary" disabled>
          {t('skillImport.busy')}
        </Button>,
      );
    }
    if (resultStep) {
      const note = t('skillImport.currentSpace', { space: spaceLabel });
      return counts.failed > 0
        ? footerOf(
            note,
            <Button onClick={props.onViewSpace}>{t('skillImport.viewSpace')}</Button>,
            <Button variant="primary" onClick={props.onConfirm}>
              {t('skillImport.retryFailed')}
            </Button>,
          )
        : footerOf(
            note,
            <Button
              onClick={() => {
                inputs.reset();
                props.onReset();
              }}
            >
              {t('skillImport.continue')}
            </Button>,
            <Button variant="primary" onClick={props.onViewSpace}>
              {t('skillImport.viewSpace')}
            </Button>,
          );
    }
    if (confirmStep) {
      const updates = chosen.filter((row) => row.status === 'update').length;
      return footerOf(
        t('skillImport.selected', { count: chosen.length, updates }),
        <Button onClick={props.onBack}>{t('skillImport.back')}</Button>,
        <Button
          variant="primary"
          disabled={chosen.length === 0 || props.catalogLoading || props.catalogError !== null || spaceLabel === ''}
          onClick={props.onConfirm}
        >
          {t('skillImport.confirm', { count: chosen.length })}
        </Button>,
      );
    }
    const listEmpty = tab === 'image' ? inputs.images.length === 0 : inputs.folders.length === 0;
    return footerOf(
      null,
      <Button onClick={close}>{t('deviceSkills.cancel')}</Button>,
      <Button
        variant="primary"
        busy={busy}
        disabled={listEmpty || inputs.preparingImages || inputs.pickingFolders}
        onClick={() => (tab === 'image' ? props.onRecognize(inputs.images.map((e) => e.file)) : props.onImportFolders(inputs.folders))}
      >
        {tab === 'image' ? t('skillImport.importImages') : t('skillImport.scanFolders')}
      </Button>,
    );
  })();

  const steps = [t('skillImport.stepSource'), t('skillImport.stepConfirm'), t('skillImport.stepResult')];

  return (
    <Dialog
      open={props.open}
      title={t('deviceSkills.importDialogTitle')}
      description={t('skillImport.description')}
      onClose={close}
      closeDisabled={submitting}
      closeIcon={<CrossGlyph />}
      className={['skill-import', phase === 'input' ? 'skill-import--input' : null].filter(Boolean).join(' ')}
      actions={footer}
    >
      <ol className="skill-import__steps">
        {steps.map((name, index) => (
          <li
            key={name}
            className={['skill-import__step', index < stepIndex ? 'is-complete' : null, index === stepIndex ? 'is-current' : null]
              .filter(Boolean)
              .join(' ')}
            aria-current={index === stepIndex ? 'step' : undefined}
          >
            <span className="skill-import__step-mark" aria-hidden="true">
              {index < stepIndex ? <CheckGlyph /> : index + 1}
            </span>
            {name}
          </li>
        ))}
      </ol>

      {phase === 'input' && (
        <>
          <div className="skill-import__tabs" role="tablist">
            {(['image', 'folder'] as const).map((value) => (
              <button
                key={value}
                type="button"
                role="tab"
                aria-selected={tab === value}
                className={['skill-import__tab', tab === value ? 'is-active' : null].filter(Boolean).join(' ')}
                onClick={() => props.onTabChange(value)}
              >
                {value === 'image' ? t('deviceSkills.importTabImage') : t('deviceSkills.importTabFolder')}
              </button>
            ))}
          </div>
          <SourceInputPanel tab={tab} inputs={inputs} />
          {tab === 'image' && (
            <Alert title={t('skillImport.articleTitle')}>
              {t('skillImport.articleHint', {
                captureKey: displayShortcut(DEFAULT_CAPTURE_SHORTCUT),
                linkKey: displayShortcut(DEFAULT_LINK_SHORTCUT),
              })}
            </Alert>
          )}
        </>
      )}

      {busy && (
        <div className="skill-import__busy" role="status">
          <span className="skill-import__spinner" aria-hidden="true" />
          <strong>
            {phase === 'recognizing'
              ? t('deviceSkills.importRecognizing')
              : tab === 'folder'
                ? t('skillImport.scanningFolders')
                : t('skillImport.fetchingSources')}
          </strong>
          <span>{tab === 'image' ? t('skillImport.recognitionHint') : t('skillImport.folderHint')}</span>
        </div>
      )}

      {confirmStep && (
        <ConfirmBody
          {...props}
          chosenCount={chosen.length}
          allChosen={allChosen}
          someChosen={chosen.length > 0 && !allChosen}
          choosableCount={choosable.length}
        />
      )}

      {submitting && (
        <div className="skill-import__progress">
          <strong>{t('skillImport.importing', { space: spaceLabel })}</strong>
          <span>{t('skillImport.keepOpen')}</span>
          <progress max={Math.max(1, results.length)} value={counts.processed} />
          <span>{t('skillImport.processed', { count: counts.processed, total: results.length })}</span>
          <span>{t('skillImport.closeBlocked')}</span>
        </div>
      )}

      {resultStep && <ResultBody results={results} counts={counts} spaceLabel={spaceLabel} />}

      {props.error !== null && !submitting && <Alert variant="error">{props.error}</Alert>}

      {props.warnings.length > 0 && !submitting && !resultStep && (
        <ul className="skill-import__warnings">
          {props.warnings.map((warning) => (
            <li key={warning}>{warning}</li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

function footerOf(note: ReactNode, secondary: ReactNode, primary: ReactNode) {
  return (
    <div className="skill-import__footer">
      <span className="skill-import__note">{note}</span>
      <span className="skill-import__buttons">
        {secondary}
        {primary}
      </span>
    </div>
  );
}

function SourceInputPanel({ tab, inputs }: { tab: ImportTab; inputs: ImportSourceInputs }) {
  const { t } = useTranslation();
  const [dragging, setDragging] = useState(false);
  const fileInputRef = useRef<HTMLInputElement>(null);
  const isImage = tab === 'image';

  const dragProps = isImage
    ? {
        onDragOver: (event: DragEvent) => {
          event.preventDefault();
          event.dataTransfer.dropEffect = 'copy';
          setDragging(true);
        },
        onDragLeave: () => setDragging(false),
        onDrop: (event: DragEvent) => {
          event.preventDefault();
          setDragging(false);
          inputs.addImages([...event.dataTransfer.files]);
        },
      }
    : {};

  return (
    <section className="skill-import__source">
      <h3 className="skill-import__source-title">
        {isImage ? t('skillImport.addScreenshots') : t('skillImport.localFolders')}
        <span>
          {isImage
            ? t('skillImport.imageCount', { count: inputs.images.length, max: MAX_IMAGES })
            : t('deviceSkills.importFolderSelected', { count: inputs.folders.length })}
        </span>
      </h3>
      {isImage && (
        <input
          ref={fileInputRef}
          type="file"
          hidden
          multiple
          accept={ACCEPTED_TYPES.join(',')}
          data-testid="skill-import-file-input"
          onChange={(event) => {
            const files = [...(event.target.files ?? [])];
            event.target.value = '';
            inputs.addImages(files);
          }}
        />
      )}
      <button
        type="button"
        className={['skill-import__dropzone', dragging ? 'is-dragging' : null].filter(Boolean).join(' ')}
        disabled={!isImage && inputs.pickingFolders}
        onClick={() => (isImage ? fileInputRef.current?.click() : void inputs.pickFolders())}
        {...dragProps}
      >
        <strong>{isImage ? t('skillImport.dropImages') : t('skillImport.chooseFolders')}</strong>
        <span>{isImage ? t('deviceSkills.importImageHint') : t('skillImport.folderHint')}</span>
      </button>
      <ul className="skill-import__sources">
        {isImage
          ? inputs.images.map((entry) => (
              <SourceItem key={entry.id} label={entry.name} title={entry.name} onRemove={() => inputs.removeImage(entry.id)} />
            ))
          : inputs.folders.map((path) => (
              <SourceItem key={path} label={lastPathSegment(path)} title={path} onRemove={() => inputs.removeFolder(path)} />
            ))}
      </ul>
      {(isImage ? inputs.preparingImages : inputs.pickingFolders) && (
        <p role="status" className="skill-import__hint">
          {isImage ? t('skillImport.preparingImages') : t('skillImport.pickingFolders')}
        </p>
      )}
      {isImage && inputs.imageError !== null && <Alert variant="error">{inputs.imageError}</Alert>}
      {!isImage && inputs.folderError !== null && <Alert variant="error">{inputs.folderError}</Alert>}
    </section>
  );
}

function SourceItem({ label, title, onRemove }: { label: string; title: string; onRemove(): void }) {
  const { t } = useTranslation();
  return (
    <li className="skill-import__source-item">
      <span title={title}>{label}</span>
      <button type="button" className="skill-import__remove" aria-label={t('skillImport.removeSource', { name: label })} onClick={onRemove}>
        <CrossGlyph />
      </button>
    </li>
  );
}

function ConfirmBody(props: SkillImportDialogProps & { chosenCount: number; allChosen: boolean; someChosen: boolean; choosableCount: number }) {
  const { t } = useTranslation();
  const selectAllRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (selectAllRef.current) selectAllRef.current.indeterminate = props.someChosen;
  }, [props.someChosen]);

  const groups = useMemo(() => {
    const map = new Map<string, ImportRow[]>();
    for (const row of props.rows) map.set(row.sourceLabel, [...(map.get(row.sourceLabel) ?? []), row]);
    return [...map.entries()];
  }, [props.rows]);

  return (
    <div className="skill-import__confirm">
      <DropdownSelect
        label={t('deviceSkills.importTargetSpace')}
        value={props.spaceKey}
        options={props.spaces.map((s) => ({ value: s.key, label: s.label }))}
        onChange={props.onSpaceChange}
      />
      <label className="skill-import__select-all">
        <input
          ref={selectAllRef}
          type="checkbox"
          checked={props.allChosen}
          disabled={props.choosableCount === 0 || props.catalogLoading}
          onChange={() => props.onSelectAll(!props.allChosen)}
        />
        {t('skillImport.selectAll')}
      </label>
      <p className="skill-import__hint">{t('skillImport.detected', { total: props.rows.length, count: props.chosenCount })}</p>
      <div className="skill-import__list">
        {groups.map(([label, rows]) => (
          <section key={label} className="skill-import__group">
            <h4 className="skill-import__group-title">{label}</h4>
            <ul className="skill-import__rows">
              {rows.map((row) => {
                const choosable = isChoosable(row);
                const tooltip = row.evidence
                  ? `${row.description}\n${t('skillImport.labelValue', { label: t('deviceSkills.importEvidence'), value: row.evidence })}`
                  : row.description;
                return (
                  <li key={row.key} className="skill-import__row" data-key={row.key}>
                    <input
                      type="checkbox"
                      aria-label={row.name}
                      checked={choosable && props.selectedKeys.has(row.key)}
                      disabled={!choosable || props.catalogLoading}
                      onChange={(event) => props.onToggleSkill(row.key, event.target.checked)}
                    />
                    <span className="skill-import__row-name">{row.name}</span>
                    <span className="skill-import__row-description" title={tooltip}>
                      {row.description}
                    </span>
                    {row.evidence && (
                      <span className="skill-import__evidence">
                        {t('skillImport.labelValue', { label: t('deviceSkills.importEvidence'), value: row.evidence })}
                      </span>
                    )}
                    <span className={`skill-import__badge is-${row.status}`}>{t(STATUS_KEYS[row.status])}</span>
                  </li>
                );
              })}
            </ul>
          </section>
        ))}
        {props.rows.length === 0 && <p className="skill-import__hint">{t('deviceSkills.importNoSkills')}</p>}
        {props.catalogLoading && (
          <p role="status" className="skill-import__hint">
            {t('deviceSkills.importCatalogChecking')}
          </p>
        )}
        {props.catalogError !== null && (
          <Alert variant="error">{t('skillImport.labelValue', { label: t('deviceSkills.importCatalogFailed'), value: props.catalogError })}</Alert>
        )}
        {props.failures.map((failure) => (
          <Alert
            key={failure.label}
            variant="warning"
            actions={
              <Button size="small" onClick={() => props.onRetrySource(failure.source)}>
                {t('deviceSkills.importRetrySource')}
              </Button>
            }
          >
            {t('skillImport.labelValue', { label: `${t('deviceSkills.importSourceFailed')} · ${failure.label}`, value: failure.message })}
          </Alert>
        ))}
        {props.unresolved.length > 0 && <UnresolvedList unresolved={props.unresolved} onRetry={props.onRetryUnresolved} />}
      </div>
    </div>
  );
}

function UnresolvedList({ unresolved, onRetry }: { unresolved: UnresolvedCandidate[]; onRetry(index: number, text: string): void }) {
  const { t } = useTranslation();
  return (
    <section className="skill-import__unresolved">
      <h4 className="skill-import__group-title">{t('deviceSkills.importUnresolvedTitle')}</h4>
      <p className="skill-import__hint">{t('deviceSkills.importUnresolvedHint')}</p>
      <ul className="skill-import__rows">
        {unresolved.map((item, index) => (
          <UnresolvedItem key={`${item.name}-${index}`} item={item} onRetry={(text) => onRetry(index, text)} />
        ))}
      </ul>
    </section>
  );
}

function UnresolvedItem({ item, onRetry }: { item: UnresolvedCandidate; onRetry(text: string): void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(item.sourceUrl ?? item.installCommand ?? '');
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const blank = text.trim() === '';

  const copy = async () => {
    try {
      await copyText(text);
      setCopyFailed(false);
      setCopied(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      setCopyFailed(true);
    }
  };

  return (
    <li className="skill-import__unresolved-item">
      <strong>{item.name}</strong>
      <span>{item.reason}</span>
      {item.evidence && (
        <span className="skill-import__evidence">
          {t('skillImport.labelValue', { label: t('deviceSkills.importEvidence'), value: item.evidence })}
        </span>
      )}
      <div className="skill-import__correction">
        <input
          className="ui-input"
          value={text}
          placeholder={t('deviceSkills.importLinkPlaceholder')}
          aria-label={t('skillImport.correctSource', { name: item.name })}
          onChange={(event) => {
            setText(event.target.value);
            setCopied(false);
          }}
        />
        <Button size="small" disabled={blank} onClick={() => onRetry(text.trim())}>
          {t('deviceSkills.importRetry')}
        </Button>
        <Button size="small" disabled={blank} onClick={() => void copy()}>
          {copied ? t('deviceSkills.importCopied') : t('deviceSkills.importCopy')}
        </Button>
      </div>
      {copyFailed && <Alert variant="error">{t('skillImport.copyFailed')}</Alert>}
    </li>
  );
}

const RESULT_KEYS: Record<Exclude<ResultEntry['status'], 'waiting'>, string> = {
  imported: 'skillImport.imported',
  pending: 'skillImport.pending',
  failed: 'skillImport.failed',
  rejected: 'skillImport.rejected',
};

function ResultBody({
  results,
  counts,
  spaceLabel,
}: {
  results: ResultEntry[];
  counts: { imported: number; pending: number; failed: number; rejected: number };
  spaceLabel: string;
}) {
  const { t } = useTranslation();
  const partial = counts.failed + counts.rejected > 0;
  const summary = [
    t('skillImport.completedCount', { count: counts.imported }),
    counts.pending > 0 ? t('skillImport.pendingCount', { count: counts.pending }) : null,
    partial ? t('skillImport.failedCount', { count: counts.failed + counts.rejected }) : null,
  ].filter(Boolean);
  return (
    <div className="skill-import__result">
      <div className="skill-import__summary">
        <strong>{partial ? t('skillImport.partialTitle') : t('skillImport.resultTitle')}</strong>
        <span>{summary.join(' · ')}</span>
      </div>
      <ul className="skill-import__rows">
        {results.map((entry) => (
          <li key={entry.key} className="skill-import__row" data-key={entry.key}>
            <span className="skill-import__row-name">{entry.name}</span>
            <span className="skill-import__row-description">
              {entry.message ?? (entry.status === 'pending' ? t('skillImport.reviewHint') : t('skillImport.savedTo', { space: spaceLabel }))}
            </span>
            {entry.status !== 'waiting' && <span className={`skill-import__badge is-${entry.status}`}>{t(RESULT_KEYS[entry.status])}</span>}
          </li>
        ))}
      </ul>
      <p className="skill-import__hint">{counts.failed > 0 ? t('skillImport.retryHint') : t('skillImport.resultHint')}</p>
    </div>
  );
}
