// The e-mail input as a combo box that completes common provider domains.

import { useId, useState, type KeyboardEvent } from 'react';
import { emailSuggestions } from './signInRules';

export interface EmailFieldProps {
  label: string;
  placeholder: string;
  value: string;
  error?: string;
  disabled?: boolean;
  onChange(value: string): void;
}

export function EmailField({ label, placeholder, value, error, disabled, onChange }: EmailFieldProps) {
  const id = useId();
  const listId = `${id}-list`;
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const suggestions = emailSuggestions(value);
  const shown = open && suggestions.length > 0;
  const typedLength = value.trim().length;

  function take(index: number) {
    const chosen = suggestions[index];
    if (chosen === undefined) return;
    onChange(chosen);
    setOpen(false);
    setActive(-1);
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (suggestions.length === 0) return;
      event.preventDefault();
      setOpen(true);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((current) => (current === -1 && step === -1 ? suggestions.length - 1 : (current + step + suggestions.length) % suggestions.length));
    } else if (event.key === 'Escape' && shown) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    } else if (event.key === 'Enter' && shown && active >= 0) {
      event.preventDefault();
      take(active);
    } else if (event.key === 'Tab' && shown && active >= 0) {
      take(active);
    }
  }

  return (
    <div className={['ui-field', 'sign-in-email', error ? 'ui-field--error' : null].filter(Boolean).join(' ')}>
      <label htmlFor={id} className="ui-field__label">
        {label}
      </label>
      <input
        id={id}
        className="ui-input"
        type="email"
        role="combobox"
        autoComplete="email"
        aria-expanded={shown}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={shown && active >= 0 ? `${listId}-${active}` : undefined}
        aria-invalid={error ? true : undefined}
        placeholder={placeholder}
        value={value}
        disabled={disabled}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onChange={(e) => {
          onChange(e.target.value);
          setOpen(true);
          setActive(-1);
        }}
        onKeyDown={onKeyDown}
      />
      {shown && (
        <ul id={listId} role="listbox" className="sign-in-email__list">
          {suggestions.map((suggestion, index) => (
            <li
              key={suggestion}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === active}
              className={['sign-in-email__option', index === active ? 'is-active' : null].filter(Boolean).join(' ')}
              onMouseDown={(e) => {
                e.preventDefault();
                take(index);
              }}
            >
              <strong>{suggestion.slice(0, typedLength)}</strong>
              {suggestion.slice(typedLength)}
            </li>
          ))}
        </ul>
      )}
      {error ? <span className="ui-field__error">{error}</span> : null}
    </div>
  );
}
