export interface SwitchProps {
  value: boolean;
  onChange: (value: boolean) => void;
  disabled?: boolean;
  label?: string;
  describedBy?: string;
  busy?: boolean;
}

export function Switch({ value, onChange, disabled = false, label, describedBy, busy = false }: SwitchProps) {
  const classes = ['ui-switch', value ? 'ui-switch--on' : null, disabled ? 'ui-switch--disabled' : null].filter(Boolean).join(' ');
  return (
    <button
      type="button"
      role="switch"
      aria-checked={value}
      aria-describedby={describedBy}
      aria-busy={busy || undefined}
      className={classes}
      disabled={disabled}
      onClick={() => {
        if (!disabled && !busy) onChange(!value);
      }}
    >
      <span className="ui-switch__track" aria-hidden="true">
        <span className="ui-switch__thumb" />
      </span>
      {label !== undefined && <span className="sr-only">{label}</span>}
    </button>
  );
}
