// A select built from a button and a listbox, so it can be styled like the rest of the kit. The
// listbox is rendered at the end of the document with fixed position, so dialogs and scrolling
// containers never clip it.

import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { CheckGlyph, ChevronDownGlyph } from './icons';

export interface DropdownOption<V extends string = string> {
  value: V;
  label: string;
  display?: ReactNode;
  description?: ReactNode;
  disabled?: boolean;
}

export interface DropdownSelectProps<V extends string = string> {
  label: ReactNode;
  value: V | null | undefined;
  options: ReadonlyArray<DropdownOption<V>>;
  onChange: (value: V) => void;
  description?: ReactNode;
  error?: ReactNode;
  labelHidden?: boolean;
  disabled?: boolean;
  className?: string;
  menuClassName?: string;
  matchTriggerWidth?: boolean;
  id?: string;
}

const GAP = 4;
const EDGE = 8;

function nextEnabled<V extends string>(options: ReadonlyArray<DropdownOption<V>>, from: number, step: 1 | -1): number {
  const count = options.length;
  for (let offset = 1; offset <= count; offset += 1) {
    const index = (((from + step * offset) % count) + count) % count;
    if (!options[index]?.disabled) return index;
  }
  return from;
}

const firstEnabled = <V extends string>(options: ReadonlyArray<DropdownOption<V>>) => options.findIndex((o) => !o.disabled);
function lastEnabled<V extends string>(options: ReadonlyArray<DropdownOption<V>>): number {
  for (let index = options.length - 1; index >= 0; index -= 1) if (!options[index]?.disabled) return index;
  return -1;
}

export function DropdownSelect<V extends string = string>({
  label,
  value,
  options,
  onChange,
  description,
  error,
  labelHidden = false,
  disabled = false,
  className,
  menuClassName,
  matchTriggerWidth = false,
  id,
}: DropdownSelectProps<V>) {
  const generatedId = useId();
  const triggerId = id ?? `${generatedId}-trigger`;
  const labelId = `${generatedId}-label`;
  const listId = `${generatedId}-list`;
  const descriptionId = `${generatedId}-description`;
  const errorId = `${generatedId}-error`;

  const fieldRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const [position, setPosition] = useState<CSSProperties>({ visibility: 'hidden' });
  const [flipUp, setFlipUp] = useState(false);

  const selectedIndex = options.findIndex((option) => option.value === value);
  const selected = selectedIndex >= 0 ? options[selectedIndex] : undefined;
  const optionId = useCallback((index: number) => `${generatedId}-option-${index}`, [generatedId]);

  const openMenu = () => {
    if (disabled) return;
    setActive(selectedIndex >= 0 && !options[selectedIndex]?.disabled ? selectedIndex : firstEnabled(options));
    setPosition({ visibility: 'hidden' });
    setOpen(true);
  };

  const close = useCallback((refocus: boolean) => {
    setOpen(false);
    if (refocus) triggerRef.current?.focus({ preventScroll: true });
  }, []);

  const choose = (index: number) => {
    const option = options[index];
    if (!option || option.disabled) return;
    onChange(option.value);
    close(true);
  };

  useLayoutEffect(() => {
    if (!open) return;
    const trigger = triggerRef.current;
    const menu = menuRef.current;
    if (!trigger || !menu) return;
    const anchor = trigger.getBoundingClientRect();
    const size = menu.getBoundingClientRect();
    const up = anchor.bottom + GAP + size.height > window.innerHeight - EDGE;
    const alignRight = anchor.left + size.width > window.innerWidth - EDGE;
    setFlipUp(up);
    setPosition({
      top: up ? Math.max(EDGE, anchor.top - GAP - size.height) : anchor.bottom + GAP,
      left: alignRight ? Math.max(EDGE, anchor.right - size.width) : anchor.left,
      minWidth: matchTriggerWidth ? anchor.width : undefined,
    });
  }, [open, matchTriggerWidth]);

  useLayoutEffect(() => {
    if (!open || active < 0) return;
    const element = document.getElementById(optionId(active));
    element?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active, optionId]);

  useEffect(() => {
    if (!open) return undefined;
    const outside = (target: EventTarget | null) =>
      !(target instanceof Node && (fieldRef.current?.contains(target) || menuRef.current?.contains(target)));
    const onPointerDown = (event: MouseEvent) => {
      if (outside(event.target)) close(false);
    };
    const onFocusIn = (event: FocusEvent) => {
      if (outside(event.target)) close(false);
    };
    document.addEventListener('mousedown', onPointerDown, true);
    document.addEventListener('focusin', onFocusIn, true);
    return () => {
      document.removeEventListener('mousedown', onPointerDown, true);
      document.removeEventListener('focusin', onFocusIn, true);
    };
  }, [open, close]);

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (!open) {
      if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(event.key)) {
        event.preventDefault();
        openMenu();
      }
      return;
    }
    switch (event.key) {
      case 'ArrowDown':
        setActive((index) => nextEnabled(options, index, 1));
        break;
      case 'ArrowUp':
        setActive((index) => nextEnabled(options, index < 0 ? 0 : index, -1));
        break;
      case 'Home':
        setActive(firstEnabled(options));
        break;
      case 'End':
        setActive(lastEnabled(options));
        break;
      case 'Enter':
      case ' ':
        choose(active);
        break;
      case 'Escape':
        close(true);
        break;
      case 'Tab':
        close(false);
        return;
      default:
        return;
    }
    event.preventDefault();
  };

  const describedBy = [description !== undefined ? descriptionId : null, error ? errorId : null].filter(Boolean).join(' ') || undefined;
  const fieldClass = ['ui-field', 'ui-dropdown-select', error ? 'ui-field--error' : null, className].filter(Boolean).join(' ');
  const menuClass = ['ui-dropdown-select__menu', flipUp ? 'ui-dropdown-select__menu--flip-up' : null, menuClassName].filter(Boolean).join(' ');

  return (
    <div ref={fieldRef} className={fieldClass}>
      <span id={labelId} className={labelHidden ? 'sr-only' : 'ui-field__label'}>
        {label}
      </span>
      {description !== undefined && (
        <span id={descriptionId} className="ui-field__description">
          {description}
        </span>
      )}
      <button
        ref={triggerRef}
        id={triggerId}
        type="button"
        className="ui-dropdown-select__trigger"
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open && active >= 0 ? optionId(active) : undefined}
        aria-labelledby={`${labelId} ${triggerId}`}
        aria-describedby={describedBy}
        aria-invalid={error ? true : undefined}
        disabled={disabled}
        onClick={() => (open ? close(false) : openMenu())}
        onKeyDown={onKeyDown}
      >
        <span className="ui-dropdown-select__value">{selected ? (selected.display ?? selected.label) : null}</span>
        <ChevronDownGlyph className="ui-dropdown-select__chevron" />
      </button>
      {error ? (
        <span id={errorId} className="ui-field__error">
          {error}
        </span>
      ) : null}
      {open &&
        createPortal(
          <div ref={menuRef} id={listId} className={menuClass} role="listbox" aria-labelledby={labelId} style={position} onKeyDown={onKeyDown}>
            {options.map((option, index) => {
              const isSelected = index === selectedIndex;
              const classes = [
                'ui-dropdown-select__option',
                isSelected ? 'ui-dropdown-select__option--selected' : null,
                index === active ? 'ui-dropdown-select__option--active' : null,
              ]
                .filter(Boolean)
                .join(' ');
              return (
                <button
                  key={option.value}
                  id={optionId(index)}
                  type="button"
                  role="option"
                  tabIndex={-1}
                  className={classes}
                  aria-selected={isSelected}
                  aria-label={option.description !== undefined ? option.label : undefined}
                  disabled={option.disabled}
                  onMouseDown={(event) => event.preventDefault()}
                  onMouseEnter={() => {
                    if (!option.disabled) setActive(index);
                  }}
                  onClick={() => choose(index)}
                >
                  {option.description !== undefined ? (
                    <span className="ui-dropdown-select__option-text">
                      <span className="ui-dropdown-select__option-label">{option.label}</span>
                      <span className="ui-dropdown-select__option-description">{option.description}</span>
                    </span>
                  ) : (
                    <span className="ui-dropdown-select__option-text">{option.label}</span>
                  )}
                  {isSelected && <CheckGlyph className="ui-dropdown-select__check" />}
                </button>
              );
            })}
          </div>,
          document.body,
        )}
    </div>
  );
}
