import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DropdownSelect, type DropdownOption } from './DropdownSelect';

const OPTIONS: DropdownOption[] = [
  { value: 'a', label: 'Alpha' },
  { value: 'b', label: 'Beta', disabled: true },
  { value: 'c', label: 'Gamma' },
  { value: 'd', label: 'Delta', disabled: true },
];

function Harness({ initial = 'a', onChange = () => {} }: { initial?: string; onChange?: (value: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <DropdownSelect
        label="Letter"
        value={value}
        options={OPTIONS}
        onChange={(next) => {
          onChange(next);
          setValue(next);
        }}
      />
      <button>elsewhere</button>
    </>
  );
}

const trigger = () => screen.getByRole('combobox');
const key = (k: string) => fireEvent.keyDown(trigger(), { key: k });
const activeLabel = () => document.querySelector('.ui-dropdown-select__option--active')?.textContent;

afterEach(() => vi.restoreAllMocks());

describe('DropdownSelect', () => {
  it('moves through enabled options with the arrow keys, wrapping around and skipping disabled ones', () => {
    render(<Harness />);
    trigger().focus();
    key('ArrowDown');
    expect(trigger().getAttribute('aria-expanded')).toBe('true');
    expect(activeLabel()).toBe('Alpha');
    expect(trigger().getAttribute('aria-activedescendant')).toBe(document.querySelector('.ui-dropdown-select__option--active')?.id);

    key('ArrowDown');
    expect(activeLabel()).toBe('Gamma');
    key('ArrowDown');
    expect(activeLabel()).toBe('Alpha');
    key('ArrowUp');
    expect(activeLabel()).toBe('Gamma');
    key('Home');
    expect(activeLabel()).toBe('Alpha');
    key('End');
    expect(activeLabel()).toBe('Gamma');
  });

  it('chooses with Enter, closes and gives focus back to the trigger', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    trigger().focus();
    key('Enter');
    key('ArrowDown');
    key('Enter');
    expect(onChange).toHaveBeenCalledWith('c');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(trigger());
    expect(trigger().textContent).toBe('Gamma');
  });

  it('closes on Escape with focus on the trigger, without choosing', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    trigger().focus();
    key(' ');
    key('ArrowDown');
    key('Escape');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(trigger());
    expect(onChange).not.toHaveBeenCalled();
  });

  it('never chooses a disabled option, and closes on a press outside', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole('option', { name: 'Beta' }));
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.mouseDown(screen.getByText('elsewhere'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('opens upwards when the menu would come too close to the window bottom', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const menu = this.classList.contains('ui-dropdown-select__menu');
      const box = menu ? { top: 0, left: 0, width: 180, height: 150 } : { top: window.innerHeight - 60, left: 20, width: 200, height: 36 };
      return { ...box, right: box.left + box.width, bottom: box.top + box.height, x: box.left, y: box.top, toJSON: () => box } as DOMRect;
    });
    render(<Harness />);
    fireEvent.click(trigger());
    const menu = screen.getByRole('listbox');
    expect(menu.classList.contains('ui-dropdown-select__menu--flip-up')).toBe(true);
    expect(parseFloat(menu.style.top)).toBe(window.innerHeight - 60 - 4 - 150);
  });
});
