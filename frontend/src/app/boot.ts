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

// The next task, through a message port rather than a timer: a hidden page's timers may be held
// back, and the answers to the first render's calls would otherwise come first.
function nextTask(fn: () => void): void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    fn();
  };
  channel.port2.postMessage(null);
}

// The main window starts hidden. A hidden web view may never run animation frames, so the signal
// goes out on the next task after the first render instead of after two frames.
export function reportMainWindowReady(schedule: (fn: () => void) => void = nextTask): void {
  if (!isDesktop() || isQuickImportWindow()) return;
  schedule(() => {
    mainWindowReady().catch(() => {
      /* the back end's watchdog shows the window anyway */
    });
  });
}
