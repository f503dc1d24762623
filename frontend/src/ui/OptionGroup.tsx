export interface TabOption<V extends string> {
  value: V;
  label: string;
}

export interface OptionGroupProps<V extends string> {
  block: string; // the kit block that styles the group: "<block>" and "<block>__item"
  label: string;
  value: V;
  options: ReadonlyArray<TabOption<V>>;
  onChange: (value: V) => void;
  className?: string;
}

// A row of pressed/unpressed buttons of which exactly one is active: the shared body of the
// filter tabs and the segmented control, which differ only in their look.
export function OptionGroup<V extends string>({ block, label, value, options, onChange, className }: OptionGroupProps<V>) {
  return (
    <div className={[block, className].filter(Boolean).join(' ')} role="group" aria-label={label}>
      {options.map((option) => {
        const active = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            className={active ? `${block}__item ${block}__item--active` : `${block}__item`}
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
