// The content area. Shows the page of the current route and starts every page at the top.

import { useLayoutEffect, useRef } from 'react';
import { useNavigationStore } from '../../stores';

export function PageContainer() {
  const page = useNavigationStore((state) => state.route.page);
  const contentRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    contentRef.current?.scrollTo?.({ top: 0 });
  }, [page]);

  return (
    <div ref={contentRef} className="main__content">
      <section className="page" data-page={page} />
    </div>
  );
}
