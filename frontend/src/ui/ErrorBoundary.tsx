// Keeps a failure inside one part of the window: when rendering below it throws (a document too
// deep for the reader, a name or record that a component cannot take), that part shows a short
// notice and the rest of the window stays usable. A new reset key (another page, another file)
// tries again.

import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from '../i18n';

export interface ErrorBoundaryProps {
  children?: ReactNode;
  resetKey?: unknown;
  className?: string;
}

interface State {
  error: unknown;
  key: unknown;
}

function RenderFailure({ error, className }: { error: unknown; className?: string }) {
  const { t } = useTranslation();
  const detail = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return (
    <div className={['ui-render-failure', className].filter(Boolean).join(' ')} role="alert">
      <div className="ui-render-failure__title">{t('common.renderFailed')}</div>
      {detail && <div className="ui-render-failure__detail">{detail}</div>}
    </div>
  );
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { error: null, key: undefined };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    // A thrown non-value still counts as a failure.
    return { error: error ?? new Error(String(error)) };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: State): Partial<State> | null {
    return props.resetKey === state.key ? null : { error: null, key: props.resetKey };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('a part of the window failed to render', error, info.componentStack);
  }

  render() {
    if (this.state.error !== null) return <RenderFailure error={this.state.error} className={this.props.className} />;
    return this.props.children;
  }
}
