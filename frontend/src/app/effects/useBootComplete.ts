// Right after the main layout's first render: the boot overlay goes, and the back end is told it
// may show the (hidden) main window.

import { useEffect, useRef } from 'react';
import { removeBootOverlay, reportMainWindowReady } from '../boot';

export function useBootComplete(): void {
  // Development double-invokes effects; the window must be announced once.
  const done = useRef(false);
  useEffect(() => {
    if (done.current) return;
    done.current = true;
    removeBootOverlay();
    reportMainWindowReady();
  }, []);
}
