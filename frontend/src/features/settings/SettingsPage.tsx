// The settings page: the account card and the general, project-directory and system groups.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import {
  autostartIsEnabled,
  canonicalizeScanSourcePath,
  copyText,
  disableAutostart,
  enableAutostart,
  exportDiagnostics,
  isDesktop,
  appVersion,
  openDiagnosticsConsole,
  pickFolder,
  pickSaveFile,
  sanitizedFailureText,
} from '../../bridge';
import {
  AvatarPicker,
  SignInDialog,
  chooseAvatar,
  defaultUserAvatar,
  diagnosticsSummaryText,
  isValidUsername,
  normalizeUsername,
  openFeedback,
  signOut,
  updateUsername,
  uploadAvatar,
  useAuthStore,
  useErrorPrompt,
  userDisplayName,
  useUserAvatar,
} from '../../cloud';
import { chooseLocale, LOCALES, useTranslation } from '../../i18n';
import { platformWord } from '../../platform/platformWord';
import { comparablePath, pathDisplayName, pathsOverlap, useSettingsStore, type Locale, type ThemeSetting } from '../../stores';
import { Alert, Button, DropdownSelect, EmptyState, PromptDialog, Switch, Tooltip, useToast } from '../../ui';
import { Card } from './SettingsCard';
import { ShortcutSettings } from './ShortcutSettings';
import { nextVersionClicks } from './versionClicks';

const FALLBACK_VERSION = '0.1.1';

function SwitchCard({
  title,
  description,
  value,
  onChange,
  disabled,
}: {
  title: string;
  description?: string;
  value: boolean;
  onChange(value: boolean): void;
  disabled?: boolean;
}) {
  return (
    <Card
      title={title}
      description={description}
      className={['settings-switch-card', disabled ? 'settings-switch-card--disabled' : null].filter(Boolean).join(' ')}
    >
      <Switch value={value} onChange={onChange} disabled={disabled} label={title} />
    </Card>
  );
}

function Group({ title, actions, children }: { title: string; actions?: ReactNode; children: ReactNode }) {
  return (
    <section className="settings-group">
      <div className="settings-group__header">
        <h2>{title}</h2>
        {actions}
      </div>
      <div className="settings-group__items">{children}</div>
    </section>
  );
}

export function SettingsPage({ updateControls }: { updateControls?: ReactNode } = {}) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const settings = useSettingsStore();
  const session = useAuthStore((state) => state.session);
  const user = session?.user ?? null;
  const [shownAvatar, setShownAvatar] = useState<string | null>(null);
  const avatar = useUserAvatar(user?.avatarUrl, user?.id, shownAvatar);

  const [version, setVersion] = useState(FALLBACK_VERSION);
  // Busy from the start inside the desktop app: the system's state is read on mount.
  const [autoStartBusy, setAutoStartBusy] = useState(isDesktop);
  const [autoStartError, setAutoStartError] = useState<string | null>(null);
  const [directoryBusy, setDirectoryBusy] = useState(false);
  const [directoryError, setDirectoryError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [editText, setEditText] = useState('');
  const [savingName, setSavingName] = useState(false);
  const [confirmSignOut, setConfirmSignOut] = useState(false);
  const [signInOpen, setSignInOpen] = useState(false);
  const clicks = useRef({ count: 0, at: 0 });
  const cancelEdit = useRef(false);

  useEffect(() => {
    let live = true;
    appVersion().then(
      (value) => live && typeof value === 'string' && setVersion(value),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    autostartIsEnabled()
      .then(
        (enabled) => {
          if (live && enabled !== null) useSettingsStore.getState().setAutoStart(enabled);
        },
        (error: unknown) => live && setAutoStartError(sanitizedFailureText(error, t('settings.autoStartChangeFailed'), t)),
      )
      .finally(() => live && setAutoStartBusy(false));
    return () => {
      live = false;
    };
    // Read once per visit of the page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  async function flipAutoStart(next: boolean) {
    const old = settings.autoStart;
    setAutoStartBusy(true);
    setAutoStartError(null);
    settings.setAutoStart(next);
    try {
      if (isDesktop()) await (next ? enableAutostart() : disableAutostart());
    } catch (error) {
      useSettingsStore.getState().setAutoStart(old);
      setAutoStartError(sanitizedFailureText(error, t('settings.autoStartChangeFailed'), t));
    } finally {
      setAutoStartBusy(false);
    }
  }

  const projects = settings.scanSources.filter((source) => source.kind === 'project');

  async function addDirectory() {
    setDirectoryBusy(true);
    setDirectoryError(null);
    try {
      const picked: unknown = await pickFolder({ title: t('settings.addDirectory') });
      const chosen = Array.isArray(picked) ? picked[0] : picked;
      if (typeof chosen !== 'string' || chosen === '') return;
      const canonical = await canonicalizeScanSourcePath({ path: chosen });
      const windows = platformWord() === 'windows';
      const form = comparablePath(canonical, windows);
      const existing = await Promise.all(
        useSettingsStore.getState().scanSources.map((source) => canonicalizeScanSourcePath({ path: source.path }).catch(() => source.path)),
      );
      if (existing.some((path) => pathsOverlap(form, comparablePath(path, windows)))) {
        setDirectoryError(t('settings.pathDuplicateError'));
        return;
      }
      const current = useSettingsStore.getState().scanSources;
      useSettingsStore.getState().setScanSources([...current, { path: canonical, kind: 'project' }]);
      showToast(t('settings.scanDirectoryAdded'), 'success');
    } catch {
      setDirectoryError(t('settings.directoryPickerFailed'));
    } finally {
      setDirectoryBusy(false);
    }
  }

  function removeDirectory(path: string) {
    setDirectoryError(null);
    useSettingsStore.getState().setScanSources(useSettingsStore.getState().scanSources.filter((source) => source.path !== path));
    showToast(t('settings.scanDirectoryRemoved'), 'success');
  }

  const displayName = userDisplayName(user) || 'Quillmere';
  const accountId = user?.email || user?.phone || '';

  function startEdit() {
    setEditText(userDisplayName(user));
    cancelEdit.current = false;
    setEditing(true);
  }

  async function saveName() {
    if (savingName) return;
    if (cancelEdit.current) {
      setEditing(false);
      return;
    }
    if (!isValidUsername(editText)) {
      showErrorPrompt(new Error(t('settings.usernameRequired')), t('settings.usernameRequired'), { flow: 'username-validate' });
      return;
    }
    const name = normalizeUsername(editText);
    if (name === normalizeUsername(user?.username ?? '')) {
      setEditing(false);
      return;
    }
    setSavingName(true);
    try {
      await updateUsername(name);
      setEditing(false);
      showToast(t('settings.usernameSaved'), 'success');
    } catch (error) {
      showErrorPrompt(error, t('settings.usernameSaveFailed'), { flow: 'username-save' });
    } finally {
      setSavingName(false);
    }
  }

  function onVersionClick() {
    const next = nextVersionClicks(clicks.current, Date.now());
    clicks.current = next.state;
    if (next.hint !== null) showToast(t('settings.diagnosticsHint', { count: next.hint }), 'info');
    if (next.open) {
      openDiagnosticsConsole().then(
        () => showToast(t('settings.diagnosticsOpened'), 'success'),
        (error: unknown) => showErrorPrompt(error, t('settings.diagnosticsUnavailable'), { flow: 'diagnostics-console' }),
      );
    }
  }

  async function copySummary() {
    try {
      await copyText(diagnosticsSummaryText());
      showToast(t('settings.diagnosticsCopySuccess'), 'success');
    } catch (error) {
      showErrorPrompt(error, t('settings.diagnosticsCopyFailed'), { flow: 'diagnostics-copy' });
    }
  }

  async function exportBundle() {
    try {
      const date = new Date().toISOString().slice(0, 10);
      const savePath = await pickSaveFile({
        title: t('settings.diagnosticsExport'),
        defaultPath: `quillmere-diagnostics-${date}.zip`,
        filters: [{ name: 'Zip', extensions: ['zip'] }],
      });
      if (!savePath) return;
      await exportDiagnostics({ savePath });
      showToast(t('settings.diagnosticsExportSuccess'), 'success');
    } catch (error) {
      showErrorPrompt(error, t('settings.diagnosticsExportFailed'), { flow: 'diagnostics-export' });
    }
  }

  const themes: { value: ThemeSetting; icon: string; label: string }[] = [
    { value: 'light', icon: 'icon-sun-bold', label: t('settings.themeLight') },
    { value: 'dark', icon: 'icon-moon-bold', label: t('settings.themeDark') },
    { value: 'system', icon: 'icon-xitong-bold', label: t('settings.themeSystem') },
  ];

  return (
    <div className="settings-page orvane-scrollbar-hidden">
      <header className="page-header">
        <div className="page-header__content">
          <span className="page-header__eyebrow">{t('settings.eyebrow')}</span>
          <h1 className="page-header__title">{t('settings.title')}</h1>
        </div>
      </header>
      <div className="settings-page__content">
        <div className="settings-user-card">
          {user ? (
            <>
              <AvatarPicker
                triggerClassName="settings-user-card__avatar"
                currentUrl={avatar.url}
                selectedReference={user.avatarUrl ?? null}
                customUrl={avatar.customUrl}
                onSelect={async (reference, address) => {
                  setShownAvatar(address);
                  await chooseAvatar(reference, address);
                }}
                onUploadAvatar={async (file) => setShownAvatar(await uploadAvatar(file))}
                onError={(error) => showErrorPrompt(error, t('errors.network'), { flow: 'avatar-upload' })}
              />
              <div className="settings-user-card__identity">
                {editing ? (
                  <input
                    className="settings-user-card__name-input ui-input"
                    aria-label={t('settings.usernameLabel')}
                    autoFocus
                    maxLength={32}
                    disabled={savingName}
                    value={editText}
                    onChange={(e) => setEditText(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') e.currentTarget.blur();
                      if (e.key === 'Escape') {
                        e.stopPropagation();
                        cancelEdit.current = true;
                        e.currentTarget.blur();
                      }
                    }}
                    onBlur={() => void saveName()}
                  />
                ) : (
                  <div className="settings-user-card__name">
                    <span>{displayName}</span>
                    <Button
                      variant="ghost"
                      size="small"
                      className="settings-user-card__edit"
                      aria-label={t('settings.usernameEdit')}
                      onClick={startEdit}
                    >
                      ✎
                    </Button>
                  </div>
                )}
                {accountId !== '' && accountId !== displayName && <span className="settings-user-card__account-id">({accountId})</span>}
              </div>
              <Button variant="secondary" size="small" onClick={() => setConfirmSignOut(true)}>
                {t('settings.logout')}
              </Button>
            </>
          ) : (
            <>
              <img className="settings-user-card__avatar" src={defaultUserAvatar(null)} alt="" />
              <div className="settings-user-card__identity">{t('settings.notSignedIn')}</div>
              <Button variant="secondary" size="small" onClick={() => setSignInOpen(true)}>
                {t('authDialog.loginNow')}
              </Button>
            </>
          )}
        </div>

        <Group title={t('settings.general')}>
          <Card title={t('settings.themeLabel')} className="settings-card--compact">
            <div className="settings-theme-options" role="group" aria-label={t('settings.themeLabel')}>
              {themes.map((theme) => (
                <button
                  key={theme.value}
                  type="button"
                  className={['settings-theme-option', settings.theme === theme.value ? 'settings-theme-option--active' : null]
                    .filter(Boolean)
                    .join(' ')}
                  aria-pressed={settings.theme === theme.value}
                  onClick={() => settings.setTheme(theme.value)}
                >
                  <span className={`iconfont ${theme.icon}`} aria-hidden="true" />
                  <span>{theme.label}</span>
                </button>
              ))}
            </div>
          </Card>
          <Card title={t('settings.languageLabel')}>
            <DropdownSelect
              label={t('settings.languageLabel')}
              labelHidden
              className="settings-language-control"
              matchTriggerWidth
              value={settings.locale}
              options={LOCALES.map((entry) => ({ value: entry.id, label: entry.label }))}
              onChange={(value) => void chooseLocale(value as Locale)}
            />
          </Card>
          <SwitchCard
            title={t('settings.autoStartLabel')}
            description={t('settings.autoStartDescription')}
            value={settings.autoStart}
            disabled={autoStartBusy}
            onChange={(value) => void flipAutoStart(value)}
          />
          {autoStartError !== null && <Alert variant="error">{autoStartError}</Alert>}
          <Card title={t('settings.feedbackLabel')} className="settings-feedback-card">
            <Button
              variant="secondary"
              size="small"
              onClick={() => openFeedback().catch((error: unknown) => showErrorPrompt(error, t('errors.network'), { flow: 'settings-feedback' }))}
            >
              {t('settings.feedbackAction')}
            </Button>
          </Card>
        </Group>

        <Group title={t('quickImport.shortcutGroupTitle')}>
          <ShortcutSettings />
        </Group>

        <Group
          title={t('settings.scanTitle')}
          actions={
            <Button variant="secondary" size="small" className="settings-group__action" busy={directoryBusy} onClick={() => void addDirectory()}>
              {t('settings.addDirectory')}
            </Button>
          }
        >
          {projects.length === 0 ? (
            <EmptyState
              title={t('settings.noExtraDirectories')}
              description={t('settings.noExtraDirectoriesDescription')}
              icon={<span className="settings-source-empty__icon" data-platform={platformWord()} aria-hidden="true" />}
            />
          ) : (
            <ul className="settings-source-list">
              {projects.map((source) => (
                <Tooltip key={source.path} content={source.path}>
                  <li className="settings-source-item">
                    <span className="settings-source-item__icon" aria-hidden="true" />
                    <span className="settings-source-item__name">{pathDisplayName(source.path)}</span>
                    <span className="settings-source-item__sub">{source.path}</span>
                    <Button
                      variant="ghost"
                      size="small"
                      className="settings-source-item__remove"
                      aria-label={t('settings.remove')}
                      onClick={() => removeDirectory(source.path)}
                    >
                      <span className="iconfont icon-trash-bold" aria-hidden="true" />
                    </Button>
                  </li>
                </Tooltip>
              ))}
            </ul>
          )}
          {directoryError !== null && <Alert variant="error">{directoryError}</Alert>}
        </Group>

        <Group title={t('settings.update')}>
          <Card title={t('settings.currentVersion')} className="settings-update-card">
            <button type="button" className="settings-update-card__version" data-testid="settings-version" onClick={onVersionClick}>
              v{version}
            </button>
            {updateControls}
          </Card>
          <SwitchCard
            title={t('settings.autoCheckUpdateLabel')}
            description={t('settings.autoCheckUpdateDescription')}
            value={settings.autoCheckUpdate}
            onChange={settings.setAutoCheckUpdate}
          />
          <SwitchCard
            title={t('settings.autoInstallUpdateLabel')}
            description={t('settings.autoInstallUpdateDescription')}
            value={settings.autoInstallUpdate}
            disabled={!settings.autoCheckUpdate}
            onChange={settings.setAutoInstallUpdate}
          />
          <SwitchCard
            title={t('settings.errorReportingLabel')}
            description={t('settings.errorReportingDescription')}
            value={settings.errorReportingEnabled}
            onChange={settings.setErrorReportingEnabled}
          />
          <Card title={t('settings.diagnosticsTools')} description={t('settings.diagnosticsToolsDescription')}>
            <div className="settings-diagnostics-actions">
              <Button variant="ghost" size="small" onClick={() => void copySummary()}>
                {t('settings.diagnosticsCopy')}
              </Button>
              <Button variant="secondary" size="small" disabled={!isDesktop()} onClick={() => void exportBundle()}>
                {t('settings.diagnosticsExport')}
              </Button>
            </div>
          </Card>
        </Group>
      </div>

      <PromptDialog
        open={confirmSignOut}
        title={t('settings.logoutConfirmTitle')}
        description={t('settings.logoutConfirmDescription')}
        cancelLabel={t('settings.keepSignedIn')}
        confirmLabel={t('settings.logout')}
        confirmVariant="danger"
        onClose={() => setConfirmSignOut(false)}
        onConfirm={() => {
          setConfirmSignOut(false);
          signOut();
        }}
      />
      <SignInDialog open={signInOpen} onClose={() => setSignInOpen(false)} />
    </div>
  );
}
