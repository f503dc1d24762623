// The window's own title bar (the windows have no system frame). Pressing anywhere on it but a
// button moves the window; a double press toggles maximized, as on a system title bar.

import { useEffect, useState, type MouseEvent } from 'react';
import { closeWindow, minimizeWindow, startDraggingWindow, toggleMaximizeWindow } from '../../bridge';
import { useTranslation } from '../../i18n';
import type { PlatformWord } from '../../platform/platformWord';
import { Tooltip } from '../../ui';

const ignore = () => {
  /* window controls fail silently: the window simply stays as it is */
};

function onDragRegionMouseDown(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0) return;
  if (event.target instanceof Element && event.target.closest('button')) return;
  event.preventDefault();
  if (event.detail === 2) toggleMaximizeWindow().catch(ignore);
  else startDraggingWindow().catch(ignore);
}

const MinimizeGlyph = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
    <path d="M3.5 8.5h9" />
  </svg>
);

const MaximizeGlyph = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
    <rect x="3.5" y="3.5" width="9" height="9" />
  </svg>
);

const CloseGlyph = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
    <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" />
  </svg>
);

export function WindowTitlebar({ platform }: { platform: PlatformWord }) {
  return platform === 'macos' ? <MacTitlebar /> : <DrawnTitlebar />;
}

function DrawnTitlebar() {
  const { t } = useTranslation();
  const controls = [
    { key: 'minimize', label: t('windowTitlebar.minimize'), run: minimizeWindow, glyph: <MinimizeGlyph /> },
    { key: 'maximize', label: t('windowTitlebar.maximize'), run: toggleMaximizeWindow, glyph: <MaximizeGlyph /> },
    { key: 'close', label: t('windowTitlebar.close'), run: closeWindow, glyph: <CloseGlyph /> },
  ];
  return (
    <div className="window-titlebar" data-window-drag-region="" onMouseDown={onDragRegionMouseDown}>
      <div className="window-titlebar__controls">
        {controls.map((control) => (
          <Tooltip key={control.key} content={control.label} placement="bottom">
            <button
              type="button"
              className={control.key === 'close' ? 'window-titlebar__button window-titlebar__button--close' : 'window-titlebar__button'}
              aria-label={control.label}
              data-window-control={control.key}
              onClick={() => {
                control.run().catch(ignore);
              }}
            >
              {control.glyph}
            </button>
          </Tooltip>
        ))}
      </div>
    </div>
  );
}

// The system draws the traffic lights; while the window is inactive they are drawn greyed by us,
// since the transparent title area would otherwise show nothing there.
function MacTitlebar() {
  const [focused, setFocused] = useState(() => document.hasFocus());
  useEffect(() => {
    const onFocus = () => setFocused(true);
    const onBlur = () => setFocused(false);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, []);
  return (
    <div className="window-titlebar window-titlebar--macos">
      <div className="window-titlebar__drag--sidebar" data-window-drag-region="" onMouseDown={onDragRegionMouseDown} />
      <div className="window-titlebar__drag--main" data-window-drag-region="" onMouseDown={onDragRegionMouseDown} />
      {!focused && (
        <div className="window-titlebar__macos-inactive-controls" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
      )}
    </div>
  );
}
