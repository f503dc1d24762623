// The account entry at the foot of the sidebar and its menu: join a team, language, feedback,
// settings and sign out.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { chooseLocale, LOCALES, useTranslation } from '../../i18n';
import { useNavigationStore } from '../../stores';
import { PromptDialog } from '../../ui';
import { CheckGlyph } from '../../ui/icons';
import { useErrorPrompt } from '../errors/useErrorPrompt';
import { useAuthStore } from '../session/authStore';
import { signOut } from '../session/session';
import { defaultUserAvatar, useUserAvatar } from './avatar';
import { userDisplayName } from './displayName';
import { openFeedback } from './feedback';

const EDGE = 8;
const SUBMENU_WIDTH = 180;
const SUBMENU_CLOSE_DELAY_MS = 150;

export interface AccountMenuProps {
  onRequestAuthentication(): void;
  onJoinTeam(): void;
}

type MenuFocus = 'first' | 'last';

function entriesOf(container: HTMLElement | null): HTMLElement[] {
  return container ? [...container.querySelectorAll<HTMLElement>(':scope > [role="menuitem"], :scope > [role="menuitemradio"]')] : [];
}

function moveFocus(container: HTMLElement | null, key: string): boolean {
  const entries = entriesOf(container);
  if (entries.length === 0) return false;
  const index = entries.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (key === 'ArrowDown') next = (index + 1) % entries.length;
  else if (key === 'ArrowUp') next = (index - 1 + entries.length) % entries.length;
  else if (key === 'Home') next = 0;
  else if (key === 'End') next = entries.length - 1;
  else return false;
  entries[next]?.focus();
  return true;
}

export function AccountMenu({ onRequestAuthentication, onJoinTeam }: AccountMenuProps) {
  const { t, locale } = useTranslation();
  const session = useAuthStore((state) => state.session);
  const user = session?.user ?? null;
  const navigate = useNavigationStore((state) => state.navigate);
  const showErrorPrompt = useErrorPrompt();
  const avatar = useUserAvatar(user?.avatarUrl, user?.id);

  const [menuOpen, setMenuOpen] = useState<MenuFocus | null>(null);
  const [submenuOpen, setSubmenuOpen] = useState<'focus' | 'hover' | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [menuStyle, setMenuStyle] = useState<CSSProperties>({});
  const [submenuLeft, setSubmenuLeft] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const submenuRef = useRef<HTMLDivElement>(null);
  const languageRef = useRef<HTMLButtonElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const name = userDisplayName(user);
  const label = user && name !== '' ? name : t('authDialog.accountTrigger');

  const closeMenu = useCallback((returnFocus: boolean) => {
    setMenuOpen(null);
    setSubmenuOpen(null);
    if (returnFocus) buttonRef.current?.focus();
  }, []);

  // A change of user closes everything.
  const userId = user?.id ?? null;
  const [shownFor, setShownFor] = useState(userId);
  if (shownFor !== userId) {
    setShownFor(userId);
    setMenuOpen(null);
    setSubmenuOpen(null);
    setConfirmOpen(false);
  }

  const place = useCallback(() => {
    const button = buttonRef.current;
    const menu = menuRef.current;
    if (!button || !menu) return;
    const rect = button.getBoundingClientRect();
    const width = menu.offsetWidth;
    const left = Math.max(EDGE, Math.min(rect.left, window.innerWidth - EDGE - width));
    const bottom = Math.max(EDGE, window.innerHeight - rect.top + EDGE);
    setMenuStyle({ position: 'fixed', left, bottom });
    setSubmenuLeft(left + width + EDGE + SUBMENU_WIDTH > window.innerWidth - EDGE);
  }, []);

  useLayoutEffect(() => {
    if (!menuOpen) return;
    place();
    const entries = entriesOf(menuRef.current);
    (menuOpen === 'first' ? entries[0] : entries.at(-1))?.focus();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [menuOpen, place]);

  useLayoutEffect(() => {
    if (submenuOpen !== 'focus') return;
    const entries = entriesOf(submenuRef.current);
    (entries.find((entry) => entry.getAttribute('aria-checked') === 'true') ?? entries[0])?.focus();
  }, [submenuOpen]);

  useEffect(() => {
    if (!menuOpen) return;
    const outside = (event: Event) => {
      const target = event.target as Node | null;
      if (target && (menuRef.current?.contains(target) || buttonRef.current?.contains(target))) return;
      closeMenu(false);
    };
    document.addEventListener('pointerdown', outside);
    document.addEventListener('focusin', outside);
    return () => {
      document.removeEventListener('pointerdown', outside);
      document.removeEventListener('focusin', outside);
    };
  }, [menuOpen, closeMenu]);

  useEffect(() => () => clearTimeout(closeTimer.current), []);

  function onButtonClick() {
    if (!user) {
      onRequestAuthentication();
      return;
    }
    if (menuOpen) closeMenu(false);
    else setMenuOpen('first');
  }

  function onButtonKeyDown(event: KeyboardEvent<HTMLButtonElement>) {
    if (!user || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
    event.preventDefault();
    setMenuOpen(event.key === 'ArrowDown' ? 'first' : 'last');
  }

  function onMenuKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    const inSubmenu = submenuRef.current?.contains(document.activeElement) ?? false;
    if (event.key === 'Escape' || (inSubmenu && event.key === 'ArrowLeft')) {
      event.preventDefault();
      event.stopPropagation();
      if (inSubmenu) {
        setSubmenuOpen(null);
        languageRef.current?.focus();
      } else closeMenu(true);
      return;
    }
    if (event.key === 'Tab') {
      event.preventDefault();
      closeMenu(true);
      return;
    }
    if (!inSubmenu && event.key === 'ArrowRight' && document.activeElement === languageRef.current) {
      event.preventDefault();
      setSubmenuOpen('focus');
      return;
    }
    if (moveFocus(inSubmenu ? submenuRef.current : menuRef.current, event.key)) event.preventDefault();
  }

  const holdSubmenu = () => {
    clearTimeout(closeTimer.current);
    setSubmenuOpen((current) => current ?? 'hover');
  };
  const releaseSubmenu = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => setSubmenuOpen(null), SUBMENU_CLOSE_DELAY_MS);
  };
  const closeSubmenuNow = () => {
    clearTimeout(closeTimer.current);
    setSubmenuOpen(null);
  };

  const currentLanguage = LOCALES.find((entry) => entry.id === locale)?.label ?? locale;

  return (
    <div className="account-menu">
      <button
        ref={buttonRef}
        type="button"
        className="account-menu__trigger"
        aria-haspopup={user ? 'menu' : undefined}
        aria-expanded={user ? menuOpen !== null : undefined}
        onClick={onButtonClick}
        onKeyDown={onButtonKeyDown}
      >
        <img className="account-menu__avatar" src={user ? avatar.url : defaultUserAvatar(null)} alt="" />
        <span className="account-menu__name">{label}</span>
      </button>
      {menuOpen && (
        <div ref={menuRef} className="account-menu__menu" role="menu" aria-label={t('account.menuLabel')} style={menuStyle} onKeyDown={onMenuKeyDown}>
          <button
            type="button"
            role="menuitem"
            className="account-menu__item"
            onMouseEnter={closeSubmenuNow}
            onFocus={closeSubmenuNow}
            onClick={() => {
              closeMenu(false);
              onJoinTeam();
            }}
          >
            <span>{t('nav.joinTeam')}</span>
            <span className="account-menu__hint">{t('nav.joinTeamHint')}</span>
          </button>
          <button
            ref={languageRef}
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={submenuOpen !== null}
            className="account-menu__item"
            onMouseEnter={holdSubmenu}
            onMouseLeave={releaseSubmenu}
            onClick={() => setSubmenuOpen('focus')}
          >
            <span>{t('settings.languageLabel')}</span>
            <span className="account-menu__hint">{currentLanguage} ›</span>
          </button>
          {submenuOpen && (
            <div
              ref={submenuRef}
              role="menu"
              aria-label={t('account.languageMenuLabel')}
              className={['account-menu__submenu', submenuLeft ? 'account-menu__submenu--left' : null].filter(Boolean).join(' ')}
              onMouseEnter={holdSubmenu}
              onMouseLeave={releaseSubmenu}
            >
              {LOCALES.map((entry) => (
                <button
                  key={entry.id}
                  type="button"
                  role="menuitemradio"
                  aria-checked={entry.id === locale}
                  className="account-menu__item"
                  onClick={() => {
                    void chooseLocale(entry.id);
                    closeMenu(true);
                  }}
                >
                  <span>{entry.label}</span>
                  {entry.id === locale && <CheckGlyph />}
                </button>
              ))}
            </div>
          )}
          <button
            type="button"
            role="menuitem"
            className="account-menu__item"
            onMouseEnter={closeSubmenuNow}
            onFocus={closeSubmenuNow}
            onClick={() => {
              closeMenu(false);
              openFeedback().catch((error: unknown) => showErrorPrompt(error, t('errors.network'), { flow: 'feedback' }));
            }}
          >
            {t('settings.feedbackLabel')}
          </button>
          <button
            type="button"
            role="menuitem"
            className="account-menu__item"
            onMouseEnter={closeSubmenuNow}
            onFocus={closeSubmenuNow}
            onClick={() => {
              closeMenu(false);
              navigate({ page: 'settings' });
            }}
          >
            {t('nav.settings')}
          </button>
          <div className="account-menu__separator" role="separator" />
          <button
            type="button"
            role="menuitem"
            className="account-menu__item account-menu__item--danger"
            onMouseEnter={closeSubmenuNow}
            onFocus={closeSubmenuNow}
            onClick={() => {
              closeMenu(false);
              setConfirmOpen(true);
            }}
          >
            {t('settings.logout')}
          </button>
        </div>
      )}
      <PromptDialog
        open={confirmOpen}
        title={t('settings.logoutConfirmTitle')}
        description={t('settings.logoutConfirmDescription')}
        cancelLabel={t('settings.keepSignedIn')}
        confirmLabel={t('settings.logout')}
        confirmVariant="danger"
        onClose={() => setConfirmOpen(false)}
        onConfirm={() => {
          setConfirmOpen(false);
          signOut();
        }}
      />
    </div>
  );
}
