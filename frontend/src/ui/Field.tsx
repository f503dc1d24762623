import { useId, type InputHTMLAttributes, type ReactNode } from 'react';

export interface FieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label: ReactNode;
  description?: ReactNode;
  error?: ReactNode;
  labelHidden?: boolean;
}

export function Field({ label, description, error, labelHidden = false, id, className, ...input }: FieldProps) {
  const generated = useId();
  const inputId = id ?? generated;
  const descriptionId = `${inputId}-description`;
  const errorId = `${inputId}-error`;
  const describedBy = [description !== undefined ? descriptionId : null, error ? errorId : null].filter(Boolean).join(' ') || undefined;
  return (
    <div className={['ui-field', error ? 'ui-field--error' : null, className].filter(Boolean).join(' ')}>
      <label htmlFor={inputId} className={labelHidden ? 'sr-only' : 'ui-field__label'}>
        {label}
      </label>
      {description !== undefined && (
        <span id={descriptionId} className="ui-field__description">
          {description}
        </span>
      )}
      <input {...input} id={inputId} className="ui-input" aria-describedby={describedBy} aria-invalid={error ? true : undefined} />
      {error ? (
        <span id={errorId} className="ui-field__error">
          {error}
        </span>
      ) : null}
    </div>
  );
}
