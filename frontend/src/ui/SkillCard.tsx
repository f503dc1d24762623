// The skill card with its icon, status button and actions menu, and the masonry grid that
// balances cards into columns.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { tagLabel } from '../i18n/categoryTags';
import { useTranslation } from '../i18n/useTranslation';
import { clampTone, columnCount, glyphOf, placeInColumns, rememberDecoded, wasDecoded } from './skillCardModel';
import { Tooltip } from './Tooltip';
import { useListAnimation } from './useListAnimation';
import './SkillCard.css';

export function SkillIcon({
  name,
  tone,
  url,
  letterClass,
  imageClass,
}: {
  name: string;
  tone: unknown;
  url?: string | null;
  letterClass: string;
  imageClass: string;
}) {
  const [loadedUrl, setLoadedUrl] = useState<string | null>(null);
  const decoded = !!url && (url === loadedUrl || wasDecoded(url));
  return (
    <>
      <span className={letterClass} data-skill-icon-tone={clampTone(tone)} data-loaded={decoded ? '' : undefined} aria-hidden="true">
        {glyphOf(name)}
      </span>
      {url && (
        <img
          className={imageClass}
          src={url}
          alt=""
          aria-hidden="true"
          data-loaded={decoded ? '' : undefined}
          onLoad={() => {
            rememberDecoded(url);
            setLoadedUrl(url);
          }}
        />
      )}
    </>
  );
}

export type StatusTone = 'primary' | 'success' | 'danger' | 'warning' | 'submit';

export interface CardAction {
  label: string;
  tone: StatusTone;
  busy: boolean;
  disabled?: boolean;
  // Why the action is disabled, shown when the pointer rests on it.
  disabledReason?: string | null;
  // What the action does, shown when the pointer rests on it while it is enabled and idle.
  hint?: string;
  onClick?: () => void;
}

export function StatusButton({ action, className }: { action: CardAction; className?: string }) {
  const classes = ['status-action', `status-action--${action.tone}`, className].filter(Boolean).join(' ');
  const button = (
    <button
      type="button"
      className={classes}
      disabled={action.disabled || action.busy}
      aria-busy={action.busy || undefined}
      onClick={(event) => {
        event.stopPropagation();
        action.onClick?.();
      }}
    >
      {action.busy && <span className="status-action__spinner" aria-hidden="true" />}
      {action.label}
    </button>
  );
  // A disabled button takes no pointer: the reason sits on its wrapper.
  if (action.disabled && action.disabledReason)
    return (
      <span className="status-action__wrapper" title={action.disabledReason} data-disabled-reason={action.disabledReason}>
        {button}
      </span>
    );
  return action.hint ? (
    <Tooltip content={action.hint} openDelay={500} disabled={action.busy}>
      {button}
    </Tooltip>
  ) : (
    button
  );
}

export interface MenuItem {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  danger?: boolean;
  separatorBefore?: boolean;
  // Set on the items of a choice (a radio item), true on the chosen one.
  checked?: boolean;
}

const MENU_GAP = 4;
const MENU_MARGIN = 8;

export function menuPosition(trigger: DOMRect, menu: { width: number; height: number }, viewport: { height: number }) {
  let top = trigger.bottom + MENU_GAP;
  if (top + menu.height > viewport.height - MENU_MARGIN) top = trigger.top - MENU_GAP - menu.height;
  let left = trigger.right - menu.width;
  if (left < 0) left = trigger.left;
  return { top, left };
}

export interface ActionsMenuProps {
  label: string;
  items: MenuItem[];
  // A menu elsewhere than on a card brings its own trigger look and menu class.
  triggerClassName?: string;
  triggerContent?: ReactNode;
  menuClassName?: string;
}

const MENU_ITEMS = '[role^="menuitem"]:not(:disabled)';

export function ActionsMenu({
  label,
  items,
  triggerClassName = 'skill-actions-menu__trigger',
  triggerContent = <i className="iconfont icon-more-horizontal-bold" aria-hidden="true" />,
  menuClassName,
}: ActionsMenuProps) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open) return;
    const trigger = triggerRef.current?.getBoundingClientRect();
    const menu = menuRef.current;
    if (trigger && menu) setPosition(menuPosition(trigger, { width: menu.offsetWidth, height: menu.offsetHeight }, { height: window.innerHeight }));
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!triggerRef.current?.contains(target) && !menuRef.current?.contains(target)) setOpen(false);
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
      triggerRef.current?.focus();
    };
    document.addEventListener('mousedown', onPress);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  // A hidden menu cannot take focus: the first item is focused once the menu has its place.
  useLayoutEffect(() => {
    if (open && position) menuRef.current?.querySelector<HTMLButtonElement>(MENU_ITEMS)?.focus();
  }, [open, position]);

  function onMenuKey(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const buttons = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>(MENU_ITEMS) ?? [])];
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = buttons[(index + (event.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length];
    next?.focus();
  }

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={triggerClassName}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={(event) => {
          event.stopPropagation();
          setPosition(null);
          setOpen((value) => !value);
        }}
        onKeyDown={(event) => event.stopPropagation()}
      >
        {triggerContent}
      </button>
      {open &&
        createPortal(
          <div
            ref={menuRef}
            className={['skill-actions-menu', menuClassName].filter(Boolean).join(' ')}
            role="menu"
            aria-label={label}
            style={{ position: 'fixed', top: position?.top ?? 0, left: position?.left ?? 0, visibility: position ? 'visible' : 'hidden' }}
            onKeyDown={onMenuKey}
            onClick={(event) => event.stopPropagation()}
          >
            {items.map((item, index) => (
              <div key={`${item.label}-${index}`} className="skill-actions-menu__row">
                {item.separatorBefore && <div className="skill-actions-menu__divider" role="separator" />}
                <button
                  type="button"
                  role={item.checked === undefined ? 'menuitem' : 'menuitemradio'}
                  aria-checked={item.checked}
                  className={`skill-actions-menu__item${item.danger ? ' skill-actions-menu__item--danger' : ''}`}
                  disabled={item.disabled}
                  onClick={() => {
                    setOpen(false);
                    item.onSelect();
                  }}
                >
                  {item.checked && <i className="iconfont icon-check-bold skill-actions-menu__check" aria-hidden="true" />}
                  {item.label}
                </button>
              </div>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}

export function FooterBadges({ texts }: { texts: Array<string | null | undefined> }) {
  const present = texts.filter((text): text is string => !!text);
  if (present.length === 0) return null;
  return (
    <div className="skill-card__footer-badges" aria-hidden="true">
      {present.map((text, index) => (
        <span key={index} className="skill-card__badge">
          {text}
        </span>
      ))}
    </div>
  );
}

function CardBadgeRow({ texts }: { texts: Array<string | null | undefined> }) {
  const shown = texts.filter((text): text is string => !!text);
  if (shown.length === 0) return null;
  return (
    <div className="skill-card__badges" aria-hidden="true">
      {shown.map((text, index) => (
        <span key={index} className="skill-card__badge">
          {text}
        </span>
      ))}
    </div>
  );
}

export interface SkillCardProps {
  variant: string;
  name: string;
  description: string;
  tone: unknown;
  iconUrl?: string | null;
  coverUrl?: string | null;
  coverReference?: string | null;
  displayStyle?: string | null;
  titleExtra?: ReactNode;
  // The badge row of the cloud variants: category tags (slugs), the updated and version labels.
  tags?: readonly string[];
  updatedLabel?: string | null;
  versionLabel?: string | null;
  footerLeft?: ReactNode;
  action?: CardAction | null;
  menu?: { label: string; items: MenuItem[] } | null;
  pressed?: boolean;
  onOpen: () => void;
}

// A card shows its cover when it has one and is not asked to show its icon.
export function isCoverMode(coverReference: string | null | undefined, coverUrl: string | null | undefined, displayStyle: string | null | undefined) {
  return !!(coverReference || coverUrl) && (displayStyle === 'cover' || !displayStyle);
}

export function SkillCover({ url }: { url: string | null | undefined }) {
  const [loadedUrl, setLoadedUrl] = useState<string | null>(null);
  const decoded = !!url && (url === loadedUrl || wasDecoded(url));
  return (
    <div className="skill-card__cover" data-pending={decoded ? undefined : ''}>
      {url && (
        <img
          className="skill-card__cover-image"
          src={url}
          alt=""
          aria-hidden="true"
          data-loaded={decoded ? '' : undefined}
          onLoad={() => {
            rememberDecoded(url);
            setLoadedUrl(url);
          }}
        />
      )}
    </div>
  );
}

export function SkillCard({
  variant,
  name,
  description,
  tone,
  iconUrl,
  coverUrl,
  coverReference,
  displayStyle,
  titleExtra,
  tags,
  updatedLabel,
  versionLabel,
  footerLeft,
  action,
  menu,
  pressed,
  onOpen,
}: SkillCardProps) {
  const { locale } = useTranslation();
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpen();
    }
  };
  const hasFooter = !!footerLeft || !!action || !!menu;
  const cover = isCoverMode(coverReference, coverUrl, displayStyle);
  return (
    <article
      className={`skill-card skill-card--${variant}${cover ? ' skill-card--cover' : ''}`}
      role="button"
      tabIndex={0}
      aria-pressed={pressed ?? false}
      aria-label={name}
      onClick={onOpen}
      onKeyDown={onKeyDown}
    >
      {cover && <SkillCover url={coverUrl} />}
      <div className="skill-card__head">
        {!cover && (
          <div className="skill-card__icon-slot">
            <SkillIcon name={name} tone={tone} url={iconUrl} letterClass="skill-card__icon" imageClass="skill-card__icon skill-card__icon--image" />
          </div>
        )}
        <div className="skill-card__content">
          <div className="skill-card__title-row">
            <h2 className="skill-card__title">{name}</h2>
            {titleExtra}
          </div>
          <p className="skill-card__description">{description}</p>
          {(variant === 'cloud-personal' || variant === 'cloud-team') && (
            <CardBadgeRow
              texts={[
                ...(tags ?? []).slice(0, 2).map((slug) => tagLabel(slug, locale)),
                (tags?.length ?? 0) > 2 ? `+${(tags?.length ?? 0) - 2}` : null,
                updatedLabel,
                versionLabel,
              ]}
            />
          )}
        </div>
      </div>
      {hasFooter && (
        <div className="skill-card__footer">
          <div className="skill-card__footer-left">{footerLeft}</div>
          <div className="skill-card__footer-actions">
            {action && <StatusButton action={action} />}
            {menu && <ActionsMenu label={menu.label} items={menu.items} />}
          </div>
        </div>
      )}
    </article>
  );
}

const COLUMN_ANIMATION_MS = 200;

// A column animates its cards only once the grid has its width: the first placement is drawn
// as it is, not flown in from a single column.
function MasonryColumn({ measured, children }: { measured: boolean; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useListAnimation(ref, { duration: COLUMN_ANIMATION_MS, enabled: measured });
  return (
    <div ref={ref} className="skill-card-masonry__column">
      {children}
    </div>
  );
}

// Placeholder cards while a list loads.
export function SkeletonList({ label, rows = 6 }: { label: string; rows?: number }) {
  return (
    <div className="skill-card-list" role="status" aria-label={label}>
      {Array.from({ length: rows }, (_, index) => (
        <div key={index} className="skill-card-skeleton" aria-hidden="true">
          <span className="skill-card-skeleton__icon" />
          <span className="skill-card-skeleton__title" />
          <span className="skill-card-skeleton__meta" />
          <span className="skill-card-skeleton__description" />
        </div>
      ))}
    </div>
  );
}

// Cards are mounted in batches: the first batch paints at once, and the next one joins when the
// end of the list comes into view, so a library of a thousand skills neither delays the first
// card nor weighs on every scrolled frame.
export const CARD_BATCH = 48;

// The width the last grid was drawn at. A grid that replaces another one (a switch of page or of
// space) is placed in that many columns at once instead of being laid out first in one column and
// then again once measured; its own measurement follows after layout, before anything is painted.
let lastGridWidth: number | null = null;

export function MasonryGrid({ cards, weights }: { cards: Array<{ key: string; node: ReactNode }>; weights: number[] }) {
  const ref = useRef<HTMLDivElement>(null);
  const sentinel = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(lastGridWidth);
  // Columns animate their cards only once this grid has measured itself: a correction of the
  // borrowed width re-deals the cards without flying them about.
  const [measured, setMeasured] = useState(false);
  const [limit, setLimit] = useState(CARD_BATCH);

  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const current = element.clientWidth;
      if (current > 0) lastGridWidth = current;
      setWidth(current);
      setMeasured(true);
    };
    if (typeof ResizeObserver === 'undefined') {
      measure();
      window.addEventListener('resize', measure);
      return () => window.removeEventListener('resize', measure);
    }
    // Without a width to start from the grid is measured now; with one, the observer's first
    // report (after layout, before paint) corrects it without a layout of its own.
    if (lastGridWidth === null) measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const more = cards.length > limit;
  useEffect(() => {
    const element = sentinel.current;
    if (!more || !element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setLimit((current) => current + CARD_BATCH);
      },
      { rootMargin: '600px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [more, limit]);

  const shown = typeof IntersectionObserver === 'undefined' ? cards.length : Math.min(limit, cards.length);
  const columns = columnCount(width ?? 0, shown);
  const weightKey = weights.slice(0, shown).join(',');
  // Placement depends only on the weights and the column count, not on the card objects.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const placement = useMemo(() => placeInColumns(weights.slice(0, shown), columns), [weightKey, columns]);

  return (
    <>
      <div ref={ref} className="skill-card-masonry" data-columns={columns}>
        {placement.map((indexes, column) => (
          <MasonryColumn key={column} measured={measured}>
            {indexes.map((index) => {
              const card = cards[index];
              return card ? <div key={card.key}>{card.node}</div> : null;
            })}
          </MasonryColumn>
        ))}
      </div>
      {more && <div ref={sentinel} className="skill-card-masonry__more" aria-hidden="true" />}
    </>
  );
}
