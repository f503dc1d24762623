import './styles.css';
import { loadStoredLocale, storedLocaleLoaded } from '../i18n';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { loadStoredRuntimeConfig } from '../cloud';
import { App } from './App';
import { isQuickImportWindow, removeBootOverlay } from './boot';
import { installOverlayScrollbar } from './effects/overlayScrollbar';
import { loadTextFaces } from '../theme';

loadTextFaces();
installOverlayScrollbar();
loadStoredRuntimeConfig();
// Besides the early window listener of index.html: no default web-view menu anywhere, while
// components stay free to open menus of their own.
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

const render = () =>
  createRoot(container).render(
    <StrictMode>
      <App quickImport={quickImport} />
    </StrictMode>,
  );
// A start in a language other than the reference one waits for its texts.
if (storedLocaleLoaded()) render();
else void loadStoredLocale().then(render);
