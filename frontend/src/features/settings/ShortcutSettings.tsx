// Recording the capture and link shortcuts. A recorded combination is stored only after the back
// end has registered it, so a combination held by another program never replaces a working one.

import { useEffect, useRef, useState } from 'react';
import { isDesktop, setCaptureShortcut, setLinkShortcut } from '../../bridge';
import { useTranslation } from '../../i18n';
import { DEFAULT_CAPTURE_SHORTCUT, DEFAULT_LINK_SHORTCUT, shortcutDisplayParts, shortcutFromPress } from '../../platform/shortcuts';
import { useSettingsStore } from '../../stores';
import { useToast } from '../../ui';
import { Card } from './SettingsCard';

type RecorderState = 'idle' | 'recording' | 'saving';
type ShortcutCommand = 'set_capture_shortcut' | 'set_link_shortcut';

const REGISTER: Record<ShortcutCommand, (a: { shortcut: string | null }) => Promise<void>> = {
  set_capture_shortcut: setCaptureShortcut,
  set_link_shortcut: setLinkShortcut,
};

export function ShortcutRecorder({
  label,
  value,
  defaultValue,
  command,
}: {
  label: string;
  value: string | null;
  defaultValue: string;
  command: ShortcutCommand;
}) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const [state, setState] = useState<RecorderState>('idle');
  const recorderRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (state !== 'recording') return;
    recorderRef.current?.focus();

    const save = async (shortcut: string) => {
      if (!isDesktop()) {
        setState('idle');
        return;
      }
      setState('saving');
      try {
        await REGISTER[command]({ shortcut });
        const store = useSettingsStore.getState();
        if (command === 'set_capture_shortcut') store.setCaptureShortcut(shortcut);
        else store.setLinkShortcut(shortcut);
        showToast(t('quickImport.shortcutSaved'), 'success');
      } catch {
        showToast(t('quickImport.shortcutConflict'), 'error');
      } finally {
        setState('idle');
      }
    };

    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.key === 'Escape') {
        setState('idle');
        return;
      }
      const shortcut = shortcutFromPress(event);
      if (shortcut !== null) void save(shortcut);
    };
    const onPointerDown = (event: MouseEvent) => {
      if (!recorderRef.current?.contains(event.target as Node)) setState('idle');
    };
    const onContextMenu = (event: MouseEvent) => {
      event.preventDefault();
      setState('idle');
    };
    // Capture phase: the recorder sees a press before any other handler can act on it.
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('mousedown', onPointerDown, true);
    window.addEventListener('contextmenu', onContextMenu, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('mousedown', onPointerDown, true);
      window.removeEventListener('contextmenu', onContextMenu, true);
    };
  }, [state, command, showToast, t]);

  if (state === 'recording') {
    return (
      <div ref={recorderRef} className="settings-capture-recorder" tabIndex={0} role="textbox" aria-label={label}>
        {t('quickImport.shortcutRecording')}
      </div>
    );
  }
  return (
    <input
      className="settings-capture-shortcut__input ui-input"
      readOnly
      aria-label={label}
      disabled={state === 'saving'}
      value={shortcutDisplayParts(value ?? defaultValue).join(' + ')}
      onClick={() => setState('recording')}
    />
  );
}

export function ShortcutSettings() {
  const { t } = useTranslation();
  const captureShortcut = useSettingsStore((s) => s.captureShortcut);
  const linkShortcut = useSettingsStore((s) => s.linkShortcut);
  return (
    <>
      <Card title={t('quickImport.shortcutLabel')} description={t('quickImport.shortcutDescription')} className="settings-capture-shortcut">
        <ShortcutRecorder
          label={t('quickImport.shortcutLabel')}
          value={captureShortcut}
          defaultValue={DEFAULT_CAPTURE_SHORTCUT}
          command="set_capture_shortcut"
        />
      </Card>
      <Card title={t('quickImport.linkShortcutLabel')} description={t('quickImport.linkShortcutDescription')} className="settings-capture-shortcut">
        <ShortcutRecorder
          label={t('quickImport.linkShortcutLabel')}
          value={linkShortcut}
          defaultValue={DEFAULT_LINK_SHORTCUT}
          command="set_link_shortcut"
        />
      </Card>
    </>
  );
}
