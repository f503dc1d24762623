// The update entry beside the account: a ring while a package downloads, then a pill that installs
// it, with the release notes on hover or focus. A copy that its installer manages (a .deb) gets a
// pill that downloads the current installer instead, with a card saying why.

import { type ReactNode, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { openExternal } from '../../bridge';
import { useErrorPrompt } from '../../cloud';
import { useTranslation } from '../../i18n';
import { Tooltip } from '../../ui';
import { INSTALLER_DOWNLOAD_URL, isInstallerManaged } from './rules';
import { runtimeBundleInfo, useUpdateStore } from './updateStore';

const CARD_WIDTH = 324;
const RADIUS = 6.5;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;
const HIDE_MS = 120;

export function downloadPercent(progress: { downloaded: number; total: number | null } | null): number | null {
  if (!progress || !progress.total) return null;
  return Math.min(100, Math.floor((progress.downloaded / progress.total) * 100));
}

export function cardPosition(button: { left: number; top: number }, window: { width: number; height: number }) {
  return { left: Math.max(12, Math.min(button.left, window.width - CARD_WIDTH - 12)), bottom: window.height - button.top + 8 };
}

export function UpdateButton() {
  const { t, locale } = useTranslation();
  const showError = useErrorPrompt();
  const { readyUpdate, status, downloadingVersion, downloadProgress, installReadyUpdate } = useUpdateStore();
  const [card, setCard] = useState<{ left: number; bottom: number } | null>(null);
  const [installer, setInstaller] = useState<string | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const hideTimer = useRef<number | undefined>(undefined);

  useEffect(() => () => window.clearTimeout(hideTimer.current), []);
  useEffect(() => {
    let live = true;
    void runtimeBundleInfo().then((info) => {
      if (live) setInstaller(info.installer);
    });
    return () => {
      live = false;
    };
  }, []);

  const open = () => {
    window.clearTimeout(hideTimer.current);
    const rect = buttonRef.current?.getBoundingClientRect();
    if (rect) setCard(cardPosition(rect, { width: window.innerWidth, height: window.innerHeight }));
  };
  const hideSoon = () => {
    window.clearTimeout(hideTimer.current);
    hideTimer.current = window.setTimeout(() => setCard(null), HIDE_MS);
  };
  const notesCard = (title: string, heading: ReactNode, notes: string) =>
    card &&
    createPortal(
      <div
        role="dialog"
        aria-label={title}
        className="app-update-card"
        style={{ left: card.left, bottom: card.bottom }}
        onPointerEnter={() => window.clearTimeout(hideTimer.current)}
        onPointerLeave={hideSoon}
      >
        <div className="app-update-card__heading">{heading}</div>
        <p className="app-update-card__notes">{notes}</p>
      </div>,
      document.body,
    );

  if (isInstallerManaged(installer)) {
    const download = () => {
      setCard(null);
      openExternal(INSTALLER_DOWNLOAD_URL).catch(() => showError(null, t('updates.downloadNewFailed'), { flow: 'update-download-new' }));
    };
    const title = t('updates.deprecatedTitle');
    return (
      <>
        <button
          ref={buttonRef}
          type="button"
          className="app-update-button app-update-button--pill"
          onPointerEnter={open}
          onPointerLeave={hideSoon}
          onFocus={open}
          onBlur={hideSoon}
          onClick={download}
        >
          {t('updates.downloadNew')}
        </button>
        {notesCard(title, <strong className="app-update-card__version">{title}</strong>, t('updates.deprecatedHint'))}
      </>
    );
  }

  if (status === 'downloading' && downloadingVersion) {
    const percent = downloadPercent(downloadProgress);
    const tip =
      percent !== null
        ? t('updates.downloadingPercent', { version: downloadingVersion, percent })
        : t('updates.downloading', { version: downloadingVersion });
    return (
      <Tooltip content={tip} placement="top">
        <span role="status" aria-label={tip} className="app-update-button app-update-button--ring">
          <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
            <circle className="app-update-button__ring-track" cx="8" cy="8" r={RADIUS} />
            <circle
              className={['app-update-button__ring-value', percent === null ? 'app-update-button__ring-value--flow' : null].filter(Boolean).join(' ')}
              cx="8"
              cy="8"
              r={RADIUS}
              strokeDasharray={percent !== null ? CIRCUMFERENCE : undefined}
              strokeDashoffset={percent !== null ? CIRCUMFERENCE * (1 - percent / 100) : undefined}
            />
          </svg>
        </span>
      </Tooltip>
    );
  }

  if (!readyUpdate) return null;

  const install = () => {
    setCard(null);
    installReadyUpdate().catch(() => showError(null, t('updates.installFailed'), { flow: 'update-install' }));
  };
  const published = readyUpdate.publishedAt ? new Date(readyUpdate.publishedAt) : null;
  const date = published && !Number.isNaN(published.getTime()) ? published.toLocaleDateString(locale, { dateStyle: 'medium' }) : null;
  const title = t('updates.cardTitle', { version: readyUpdate.version });

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="app-update-button app-update-button--pill"
        disabled={status === 'installing'}
        onPointerEnter={open}
        onPointerLeave={hideSoon}
        onFocus={open}
        onBlur={hideSoon}
        onClick={install}
      >
        {status === 'installing' && <span className="app-update-button__spinner" aria-hidden="true" />}
        {t('updates.buttonLabel')}
      </button>
      {notesCard(
        title,
        <>
          <strong className="app-update-card__version">{title}</strong>
          {date && <span className="app-update-card__date">{date}</span>}
        </>,
        readyUpdate.releaseNotes,
      )}
    </>
  );
}
