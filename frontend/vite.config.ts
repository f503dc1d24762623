import { availableParallelism } from 'node:os';

import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [react()],
  // The desktop host serves dist/ from its own URI scheme, so every asset
  // reference has to be relative to index.html rather than rooted at "/".
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // No test here measures time: the bound only catches a hang, and must hold on a loaded
    // two-core machine, where rendering a dialog in jsdom can take several seconds.
    testTimeout: 60000,
    hookTimeout: 60000,
    // A worker per core: the default leaves one core to the main thread, which only collects and
    // reports, so a two-core machine would run the files one at a time.
    maxWorkers: Math.max(2, availableParallelism()),
    // The theme tests read the style sheets as text.
    css: { include: [/\/src\/.+\.css/] },
  },
});
