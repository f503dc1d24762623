// The menu of a member row: a trigger showing the row's role, and the role choices, the
// ownership hand-over and the removal (or leaving, on the user's own row). Escape closes the menu
// only, never the dialog around it.

import { useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { menuPosition } from '../../ui/SkillCard';

export interface MemberMenuItem {
  label: string;
  onSelect: () => void;
  checked?: boolean;
  danger?: boolean;
  separatorBefore?: boolean;
  disabled?: boolean;
}

export function MemberMenu({ triggerLabel, accessibleName, items }: { triggerLabel: string; accessibleName: string; items: MemberMenuItem[] }) {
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

  useLayoutEffect(() => {
    if (open && position) menuRef.current?.querySelector<HTMLButtonElement>('[role^="menuitem"]:not(:disabled)')?.focus();
  }, [open, position]);

  function onMenuKey(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const buttons = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role^="menuitem"]:not(:disabled)') ?? [])];
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    buttons[(index + (event.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length]?.focus();
  }

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className="member-menu__trigger"
        aria-label={accessibleName}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => {
          setPosition(null);
          setOpen((value) => !value);
        }}
      >
        {triggerLabel}
        <i className="iconfont icon-chevron-down-bold" aria-hidden="true" />
      </button>
      {open &&
        createPortal(
          <div
            ref={menuRef}
            className="skill-actions-menu member-menu"
            role="menu"
            aria-label={accessibleName}
            style={{ position: 'fixed', top: position?.top ?? 0, left: position?.left ?? 0, visibility: position ? 'visible' : 'hidden' }}
            onKeyDown={onMenuKey}
          >
            {items.map((item) => (
              <div key={item.label} className="skill-actions-menu__row">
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
                  {item.checked && <i className="iconfont icon-check-bold member-menu__check" aria-hidden="true" />}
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
