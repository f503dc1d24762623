import type { TabOption } from './FilterTabs';

export interface SegmentedControlProps<V extends string> {
  label: string;
  value: V;
  options: ReadonlyArray<TabOption<V>>;
  onChange: (value: V) => void;
}

export function SegmentedControl<V extends string>({ label, value, options, onChange }: SegmentedControlProps<V>) {
  return (
    <div className="ui-segmented" role="group" aria-label={label}>
      {options.map((option) => {
        const active = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            className={active ? 'ui-segmented__item ui-segmented__item--active' : 'ui-segmented__item'}
            aria-pressed={active}
            onClick={() => onChange(option.value)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
