export interface TabOption<V extends string> {
  value: V;
  label: string;
}

export interface FilterTabsProps<V extends string> {
  label: string;
  value: V;
  options: ReadonlyArray<TabOption<V>>;
  onChange: (value: V) => void;
  className?: string;
}

// With a single option there is nothing to filter between, so nothing is shown.
export function FilterTabs<V extends string>({ label, value, options, onChange, className }: FilterTabsProps<V>) {
  if (options.length <= 1) return null;
  return (
    <div className={['ui-filter-tabs', className].filter(Boolean).join(' ')} role="group" aria-label={label}>
      {options.map((option) => {
        const active = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            className={active ? 'ui-filter-tabs__item ui-filter-tabs__item--active' : 'ui-filter-tabs__item'}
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
