// The quick-import window: the back end shows it after a screen capture or for a link, this page
// recognises the skills and collects the chosen ones into a space, one click each, then hides.
// Every delivery the back end sends is acknowledged after the render that took it in.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import {
  emitEvent,
  isDesktop,
  listen,
  quickImportClose,
  quickImportDeliveryAck,
  quickImportReady,
  quickImportRelayout,
  quickLinkExpand,
  setWindowSize,
  type TranslateFn,
} from '../../bridge';
import {
  beginFeatureUsage,
  finishFeatureUsage,
  markFeatureUsageOutcome,
  restoreRefreshToken,
  useAuthStore,
  useErrorPrompt,
  useWorkspaces,
} from '../../cloud';
import { useTranslation } from '../../i18n';
import { useSettingsStore } from '../../stores';
import { Alert, defaultTone, DropdownSelect, useToast } from '../../ui';
import { CrossGlyph, PinGlyph } from '../../ui/icons';
import { prepareRecognitionImages, readClipboardImageAsPng } from './images';
import {
  importSpaceKeyOf,
  importSpaceOptions,
  isChoosable,
  resolveImportTarget,
  type ImportPhase,
  type ImportRow,
  type ResultEntry,
  type SourceFailure,
} from './model';
import { useImportUpload } from './upload';
import { useSkillImportFlow } from './useSkillImportFlow';

export const QUICK_IMPORT_WIDTH = 360;
const MIN_HEIGHT = 280;
const MAX_HEIGHT = 560;
const AUTO_CLOSE_MS = 1200;

export interface HeightInputs {
  bodyView: boolean;
  rows: number;
  unresolved: number;
  catalogError: boolean;
  uploading: boolean;
}

// Why a result holds no rows when it is not that nothing was found: the link or a source could
// not be fetched, or the recognition failed. "No skills found" stays for a search that came back
// empty; these texts stand in its place otherwise.
export function emptyResultFailures(
  flow: { error: string | null; recognitionError: string | null; failures: readonly SourceFailure[] },
  linkError: boolean,
  t: TranslateFn,
): string[] {
  if (linkError && flow.error !== null) return [flow.error];
  const fetches = flow.failures.map((failure) =>
    t('skillImport.labelValue', { label: `${t('deviceSkills.importSourceFailed')} · ${failure.label}`, value: failure.message }),
  );
  return flow.recognitionError !== null ? [flow.recognitionError, ...fetches] : fetches;
}

export function quickImportHeight({ bodyView, rows, unresolved, catalogError, uploading }: HeightInputs): number {
  if (!bodyView) return MIN_HEIGHT;
  let height = 176 + Math.max(0, rows * 54 - 12);
  if (rows > 0 && unresolved > 0) height += 140;
  if (rows > 0 && catalogError) height += 40;
  if (uploading) height += 40;
  return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, height));
}

const isSettled = (status: ResultEntry['status'] | undefined) => status === 'imported' || status === 'pending';
const visible = (name: string) => name.trim() !== '';

// Two frames let the first render reach the screen; a hidden window may not draw frames at all, so
// a short wait stands in for them.
function twoFrames(): Promise<void> {
  const frames = new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
  const fallback = new Promise<void>((resolve) => window.setTimeout(resolve, 100));
  return Promise.race([frames, fallback]);
}

export function QuickImportPage() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showError = useErrorPrompt();
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const { workspaces } = useWorkspaces(userId);
  const lastImportWorkspaceId = useSettingsStore((state) => state.lastImportWorkspaceId);

  const list = useMemo(() => workspaces ?? [], [workspaces]);
  const defaultSpaceKey = importSpaceKeyOf(list, lastImportWorkspaceId);
  const resolveTarget = useCallback((key: string) => resolveImportTarget(list, key), [list]);

  const onImport = useImportUpload({
    ownerUserId: userId,
    deviceName: t('personalSkills.currentDevice'),
    loginRequiredMessage: t('quickImport.notLoggedIn'),
  });
  const flow = useSkillImportFlow({
    missingSourceMessage: t('deviceSkills.importNoSourceFound'),
    noImportableSkillMessage: t('deviceSkills.importNoImportableSkill'),
    spaceUnavailableMessage: t('skills.workspaceUnavailable'),
    ocrUsedNotice: t('skillImport.ocrUsedNotice'),
    ocrFallbackNotice: t('skillImport.ocrFallbackNotice'),
    cloudEnabled: userId !== null,
    folderLabel: t('deviceSkills.importSourceFolder'),
    defaultSpaceKey,
    resolveTarget,
    onImport,
  });
  const flowRef = useRef(flow);
  useLayoutEffect(() => {
    flowRef.current = flow;
  });

  const [linkMode, setLinkMode] = useState(false);
  const [linkText, setLinkText] = useState('');
  const [pinned, setPinned] = useState(false);
  const [selectKey, setSelectKey] = useState(0);
  const pendingAcks = useRef<number[]>([]);
  const [deliveries, setDeliveries] = useState(0);
  const lastSeq = useRef<number | null>(null);
  const autoClose = useRef<number | undefined>(undefined);
  const collectTarget = useRef<string | null>(null);
  const warnedSpace = useRef<string | null>(null);
  const linkInputRef = useRef<HTMLInputElement>(null);

  const cancelAutoClose = () => window.clearTimeout(autoClose.current);
  const close = useCallback(() => {
    if (isDesktop()) void quickImportClose().catch(() => undefined);
  }, []);

  const captureFailure = useCallback(
    (text: string) => {
      markFeatureUsageOutcome('failed');
      flowRef.current.discardTask();
      if (!isDesktop()) return;
      void emitEvent('quick-import://capture-failed', text).catch(() => undefined);
      close();
    },
    [close],
  );

  const onCapture = useCallback(async () => {
    cancelAutoClose();
    void beginFeatureUsage('capture');
    setLinkMode(false);
    setSelectKey((n) => n + 1);
    flowRef.current.beginCaptureTask();
    let png: File;
    try {
      png = await readClipboardImageAsPng();
    } catch {
      captureFailure(t('quickImport.clipboardNoImage'));
      return;
    }
    let prepared: File | undefined;
    try {
      prepared = (await prepareRecognitionImages([png]))[0];
    } catch {
      prepared = undefined;
    }
    if (!prepared) {
      captureFailure(t('quickImport.compressFailed'));
      return;
    }
    await flowRef.current.recognizeCaptureItem(prepared, png);
  }, [captureFailure, t]);

  const onLink = useCallback(() => {
    cancelAutoClose();
    void beginFeatureUsage('link');
    setLinkText('');
    setLinkMode(true);
    flowRef.current.discardTask();
  }, []);

  const onHidden = useCallback(() => {
    cancelAutoClose();
    finishFeatureUsage(flowRef.current.error !== null ? 'failed' : undefined);
    setLinkMode(false);
    setLinkText('');
    setPinned(false);
    setSelectKey((n) => n + 1);
    flowRef.current.discardTask();
  }, []);

  // Start: sign in as the main window is, subscribe, and tell the back end the page is ready.
  const handlers = useRef({ onCapture, onLink, onHidden });
  useLayoutEffect(() => {
    handlers.current = { onCapture, onLink, onHidden };
  });
  useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    void restoreRefreshToken().catch(() => undefined);
    const take = (payload: { seq?: unknown } | null) => {
      const seq = payload && typeof payload.seq === 'number' ? payload.seq : null;
      if (seq !== null) {
        lastSeq.current = seq;
        pendingAcks.current.push(seq);
        setDeliveries((n) => n + 1);
      }
    };
    const subscriptions = [
      listen('quick-import://capture-completed', (event) => {
        take(event.payload);
        void handlers.current.onCapture();
      }),
      listen('quick-import://link-open', (event) => {
        take(event.payload);
        handlers.current.onLink();
      }),
      listen('quick-import://window-hidden', () => handlers.current.onHidden()),
    ];
    void Promise.all([Promise.all(subscriptions), twoFrames()]).then(() => {
      if (live) void quickImportReady().catch(() => undefined);
    });
    return () => {
      live = false;
      for (const subscription of subscriptions) void subscription.then((unlisten) => unlisten());
    };
  }, []);

  useEffect(() => {
    const seqs = pendingAcks.current;
    pendingAcks.current = [];
    for (const seq of seqs) void quickImportDeliveryAck({ seq }).catch(() => undefined);
  }, [deliveries]);

  // The stored space is used while the user still belongs to it; once, say it is gone.
  useEffect(() => {
    flowRef.current.setSpaceKey(defaultSpaceKey);
  }, [defaultSpaceKey]);
  useEffect(() => {
    if (!lastImportWorkspaceId || list.length === 0 || list.some((w) => w.id === lastImportWorkspaceId)) return;
    if (warnedSpace.current === lastImportWorkspaceId) return;
    warnedSpace.current = lastImportWorkspaceId;
    showToast(t('quickImport.spaceFallback'), 'info');
  }, [lastImportWorkspaceId, list, showToast, t]);

  const rows = flow.rows.filter((row) => visible(row.name));
  const unresolved = flow.unresolved.filter((u) => visible(u.name));
  const resultOf = new Map(flow.results.map((r) => [r.key, r.status]));
  const phase: ImportPhase = flow.phase;
  const placeholder = phase === 'recognizing' || (linkMode && phase === 'resolving');
  const linkError = linkMode && phase === 'input' && flow.error !== null;
  const bareLink = linkMode && phase === 'input' && flow.error === null;
  const bodyView = phase === 'ready' || linkError;
  const emptyFailures = emptyResultFailures(flow, linkError, t);
  const height = quickImportHeight({
    bodyView,
    rows: rows.length,
    unresolved: unresolved.length,
    catalogError: flow.catalogError !== null,
    uploading: flow.submitting,
  });

  // Settling a collect: remember the space, say what happened, and hide once everything is in.
  useEffect(() => {
    if (phase !== 'ready' || flow.submitting || collectTarget.current === null) return;
    if (flow.results.length === 0 || flow.results.some((r) => r.status === 'waiting')) return;
    const workspaceId = collectTarget.current;
    collectTarget.current = null;
    useSettingsStore.getState().setLastImportWorkspaceId(workspaceId);
    if (isDesktop() && flow.results.some((r) => isSettled(r.status)))
      void emitEvent('quick-import://collected', { workspaceId }).catch(() => undefined);
    const pending = flow.results.filter((r) => r.status === 'pending').length;
    if (pending > 0) showToast(t('quickImport.importPending', { count: pending }), 'info');
    if (flow.results.some((r) => r.status === 'failed' || r.status === 'rejected')) return;
    const status = new Map(flow.results.map((r) => [r.key, r.status]));
    if (!flow.rows.every((row) => !isChoosable(row) || isSettled(status.get(row.key)))) return;
    const count = flow.results.filter((r) => isSettled(r.status)).length;
    markFeatureUsageOutcome('succeeded');
    showToast(t('quickImport.importSuccess', { count }), 'success');
    cancelAutoClose();
    autoClose.current = window.setTimeout(close, AUTO_CLOSE_MS);
  }, [phase, flow.submitting, flow.results, flow.rows, showToast, t, close]);

  useEffect(() => () => cancelAutoClose(), []);

  // Window size: the link bar is the back end's; every other view asks for its height.
  const expandRequest = useRef<Promise<unknown> | null>(null);
  const relayoutChain = useRef<{ running: boolean; next: number | null }>({ running: false, next: null });
  useEffect(() => {
    if (!isDesktop()) return;
    if (!linkMode || bareLink) expandRequest.current = null;
    if (bareLink) return;
    if (linkMode && expandRequest.current === null) expandRequest.current = quickLinkExpand({ pinned }).catch(() => undefined);
    const chain = relayoutChain.current;
    chain.next = height;
    if (chain.running) return;
    chain.running = true;
    void (async () => {
      while (chain.next !== null) {
        const wanted = chain.next;
        chain.next = null;
        try {
          await expandRequest.current;
          await setWindowSize(QUICK_IMPORT_WIDTH, wanted);
          await quickImportRelayout({ height: wanted, seq: lastSeq.current });
        } catch (error) {
          showError(error, t('errors.network'), { flow: 'quick-import-relayout' });
        }
      }
      chain.running = false;
    })();
    // The pinned state is read when the link view first expands, not followed afterwards.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [linkMode, bareLink, height]);

  // Losing the focus hides the window unless it is pinned (the bare link bar always hides).
  useEffect(() => {
    if (!isDesktop()) return;
    const onBlur = () => {
      if (pinned && !bareLink) return;
      void quickImportClose({ onlyIfUnfocused: true }).catch(() => undefined);
    };
    window.addEventListener('blur', onBlur);
    return () => window.removeEventListener('blur', onBlur);
  }, [pinned, bareLink]);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close]);

  useEffect(() => {
    if (linkMode) linkInputRef.current?.focus();
  }, [linkMode]);

  const collect = (keys: string[]) => {
    const target = resolveTarget(flow.spaceKey);
    if (!target) {
      showError(null, t('skills.workspaceUnavailable'), { flow: 'quick-import-target' });
      return;
    }
    collectTarget.current = target.workspaceId;
    void flow.collectRows(target, keys);
  };

  const onLinkKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    const line = linkText
      .split(/\r?\n/)
      .map((l) => l.trim())
      .find((l) => l !== '');
    if (line) void flow.resolveText(line);
  };

  const spaces = importSpaceOptions(list, t('nav.personalSkills'));
  const collectable = rows.filter((row) => isChoosable(row) && !isSettled(resultOf.get(row.key)) && resultOf.get(row.key) !== 'waiting');

  if (bareLink) {
    return (
      <div className="quick-import quick-import--link" data-tauri-drag-region="deep">
        <div className="quick-import__pill">
          <span className="quick-import__link-icon" aria-hidden="true" />
          <input
            ref={linkInputRef}
            className="quick-import__link-input"
            value={linkText}
            placeholder={t('quickImport.linkInputPlaceholder')}
            aria-label={t('quickImport.linkInputPlaceholder')}
            onChange={(event) => setLinkText(event.target.value)}
            onKeyDown={onLinkKey}
          />
        </div>
      </div>
    );
  }

  return (
    <div className="quick-import" data-tauri-drag-region="deep">
      <header className="quick-import__header">
        <h1 className="quick-import__title">{t('quickImport.title')}</h1>
        <button
          type="button"
          className={['quick-import__icon-button', pinned ? 'is-active' : null].filter(Boolean).join(' ')}
          aria-label={pinned ? t('quickImport.unpin') : t('quickImport.pin')}
          aria-pressed={pinned}
          onClick={() => setPinned((p) => !p)}
        >
          <PinGlyph />
        </button>
        <button type="button" className="quick-import__icon-button" aria-label={t('quickImport.close')} onClick={close}>
          <CrossGlyph />
        </button>
      </header>
      {!linkError && (phase === 'input' || phase === 'recognizing') && flow.error !== null && <Alert variant="error">{flow.error}</Alert>}
      {(placeholder || bodyView) && (
        <DropdownSelect
          key={selectKey}
          label={t('quickImport.spaceLabel')}
          labelHidden
          value={flow.spaceKey}
          options={spaces.map((s) => ({ value: s.key, label: s.label }))}
          disabled={flow.submitting}
          matchTriggerWidth
          onChange={flow.setSpaceKey}
        />
      )}
      {placeholder && (
        <div className="quick-import__placeholder" role="status">
          <div className="quick-import__grid" aria-hidden="true">
            {Array.from({ length: 9 }, (_, i) => (
              <span key={i} />
            ))}
          </div>
          {t('quickImport.taskRecognizing')}
        </div>
      )}
      {bodyView && !placeholder && (
        <div className="quick-import__body">
          {rows.length === 0 && emptyFailures.length > 0 ? (
            emptyFailures.map((text) => (
              <Alert key={text} variant="error">
                {text}
              </Alert>
            ))
          ) : rows.length === 0 ? (
            <p className="quick-import__empty">{t('quickImport.emptyNoSkill')}</p>
          ) : (
            <>
              <ul className="quick-import__rows">
                {rows.map((row) => (
                  <QuickRow key={row.key} row={row} result={resultOf.get(row.key)} busy={flow.submitting} onCollect={() => collect([row.key])} />
                ))}
              </ul>
              {unresolved.length > 0 && (
                <section className="quick-import__unresolved">
                  <h2>{t('quickImport.unresolvedTitle')}</h2>
                  {unresolved.map((u) => (
                    <p key={u.name}>
                      <strong>{u.name}</strong> {u.reason}
                    </p>
                  ))}
                </section>
              )}
              {flow.catalogError !== null && <Alert variant="error">{flow.catalogError}</Alert>}
              <button
                type="button"
                className="quick-import__collect-all ui-button ui-button--primary ui-button--medium"
                disabled={flow.submitting || collectable.length === 0}
                onClick={() => collect(collectable.map((r) => r.key))}
              >
                {t('quickImport.collectAll')}
              </button>
            </>
          )}
          {flow.submitting && (
            <p className="quick-import__progress" role="status">
              <span className="quick-import__spinner" aria-hidden="true" />
              {t('skillImport.keepOpen')}
            </p>
          )}
        </div>
      )}
    </div>
  );
}

function QuickRow({ row, result, busy, onCollect }: { row: ImportRow; result: ResultEntry['status'] | undefined; busy: boolean; onCollect(): void }) {
  const { t } = useTranslation();
  const done = isSettled(result) || result === 'waiting' || !isChoosable(row);
  const tone = defaultTone(row.contentHash || row.source?.key || row.key);
  return (
    <li className={['quick-import__row', done ? 'is-collected' : null].filter(Boolean).join(' ')} data-key={row.key}>
      <span className="quick-import__glyph" data-tone={tone} aria-hidden="true">
        {row.name.trim().charAt(0).toUpperCase()}
      </span>
      <span className="quick-import__row-text">
        <strong>{row.name}</strong>
        <span>{row.description || row.sourceLabel}</span>
      </span>
      {(result === 'failed' || result === 'rejected') && <span className="quick-import__failed">{t('quickImport.statusFailed')}</span>}
      <button type="button" className="quick-import__collect" disabled={done || busy} onClick={onCollect}>
        {done ? t('quickImport.collected') : t('quickImport.collect')}
      </button>
    </li>
  );
}
