// The start-up wiring that belongs to no page; mounted once with the main layout.

import { useAppEvents } from './effects/useAppEvents';
import { useScanWatcherWiring } from './effects/useScanWatcherWiring';

export function AppWiring() {
  useScanWatcherWiring();
  useAppEvents();
  return null;
}
