import { currentWindowLabel } from './platform/windowLabel';

export function App() {
  const label = currentWindowLabel();
  return (
    <main data-window={label}>
      <h1>Quillmere</h1>
      <p>Window: {label}</p>
    </main>
  );
}
