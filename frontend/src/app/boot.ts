// The start of the page in both windows: which window this is, the boot overlay, and telling the
// back end that "main" has painted its first frame so that it can be shown.
import { mainWindowReady } from '../bridge';
import { currentWindowLabel, isDesktop } from '../platform/windowLabel';

export function isQuickImportWindow(): boolean {
  try {
    return isDesktop() && currentWindowLabel() === 'quick-import';
  } catch {
    return false;
  }
}

export function removeBootOverlay(doc: Document = document): void {
  doc.getElementById('boot-overlay')?.remove();
}

// The main window starts hidden. A hidden web view may never run animation frames, so the signal
// goes out on the next task after the first render instead of after two frames.
export function reportMainWindowReady(schedule: (fn: () => void) => void = (fn) => setTimeout(fn, 0)): void {
  if (!isDesktop() || isQuickImportWindow()) return;
  schedule(() => {
    mainWindowReady().catch(() => {
      /* the back end's watchdog shows the window anyway */
    });
  });
}
