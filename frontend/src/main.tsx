import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { isQuickImportWindow, removeBootOverlay } from './boot/boot';

document.addEventListener('contextmenu', (e) => e.preventDefault());

const quickImport = isQuickImportWindow();
if (quickImport) {
  document.documentElement.style.background = 'transparent';
  document.body.style.background = 'transparent';
  removeBootOverlay();
}

const container = document.getElementById('root');
if (!container) {
  throw new Error('index.html is missing the #root element');
}

createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
