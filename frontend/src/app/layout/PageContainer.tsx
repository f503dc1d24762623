// The content area. Shows the page of the current route and starts every page at the top. A page
// that fails to render shows a notice; the sidebar and the other pages stay usable.

import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { useNavigationStore, type Page } from '../../stores';
import { ErrorBoundary } from '../../ui';

export function PageContainer({ renderPage }: { renderPage?: (page: Page) => ReactNode }) {
  const page = useNavigationStore((state) => state.route.page);
  const contentRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    contentRef.current?.scrollTo?.({ top: 0 });
  }, [page]);

  return (
    <div ref={contentRef} className="main__content">
      <section className="page" data-page={page}>
        <ErrorBoundary resetKey={page}>{renderPage?.(page)}</ErrorBoundary>
      </section>
    </div>
  );
}
