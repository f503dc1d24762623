// Lint rules for the end-to-end suite, its benchmarks and the cloud stand-in: the recommended
// JavaScript and TypeScript rules, on Node's globals (the suite drives the program from outside).
// Scripts sent into the page through the driver are strings, so browser globals are not needed.

import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig({ ignores: ['node_modules/', 'cloud-standin/dist/'] }, js.configs.recommended, tseslint.configs.recommended, {
  languageOptions: { globals: globals.node },
});
