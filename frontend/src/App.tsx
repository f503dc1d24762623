import { useEffect } from 'react';
import { removeBootOverlay, reportMainWindowReady } from './boot/boot';
import { currentWindowLabel } from './platform/windowLabel';

export function App() {
  const label = currentWindowLabel();
  useEffect(() => {
    removeBootOverlay();
    reportMainWindowReady();
  }, []);
  return (
    <main data-window={label}>
      <h1>Quillmere</h1>
      <p>Window: {label}</p>
    </main>
  );
}
