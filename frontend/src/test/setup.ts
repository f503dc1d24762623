// Shared test set-up: each test starts with an empty document and empty local storage.

import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { LOCALES, loadDictionary } from '../i18n';

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
});

// The page fetches a language's texts when it is first wanted; the tests switch languages at will.
await Promise.all(LOCALES.map((locale) => loadDictionary(locale.id)));
