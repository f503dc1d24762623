// Segmented choice with a sliding thumb. The thumb's place comes from two style variables rather
// than measurement, so it needs no layout pass and animates with the sheet's transition.

import type { CSSProperties } from 'react';
import { Tooltip } from './Tooltip';

export interface PillOption<V extends string> {
  value: V;
  label: string;
  tooltip?: string;
}

export interface SegmentedPillProps<V extends string> {
  label: string;
  value: V | null;
  options: ReadonlyArray<PillOption<V>>;
  onChange: (value: V) => void;
  className?: string;
}

export function SegmentedPill<V extends string>({ label, value, options, onChange, className }: SegmentedPillProps<V>) {
  const index = options.findIndex((option) => option.value === value);
  const style = { '--segmented-count': options.length, '--segmented-index': Math.max(index, 0) } as CSSProperties;
  return (
    <div
      className={['segmented-pill', className].filter(Boolean).join(' ')}
      role="group"
      aria-label={label}
      style={style}
      data-no-selection={index < 0 ? '' : undefined}
    >
      <span className="segmented-pill__thumb" aria-hidden="true" />
      {options.map((option) => {
        const active = option.value === value;
        const button = (
          <button
            key={option.value}
            type="button"
            className={active ? 'segmented-pill__option segmented-pill__option--active' : 'segmented-pill__option'}
            aria-pressed={active}
            data-testid={`segmented-option-${option.value}`}
            onClick={() => onChange(option.value)}
          >
            <span className="segmented-pill__option-label">{option.label}</span>
          </button>
        );
        return option.tooltip ? (
          <Tooltip key={option.value} content={option.tooltip}>
            {button}
          </Tooltip>
        ) : (
          button
        );
      })}
    </div>
  );
}
