// Lint rules for the front end. Besides the usual TypeScript and hooks rules, the boundaries rule
// keeps the folders in floors: a file imports only from its own floor or below, and features never
// import each other (what two features share moves down into ui/, stores/ or bridge/).
//
//   app/                  the entry, the window's shell, app-wide effects, the one style sheet
//   features/<name>/      one folder per feature; others see only its index.ts
//   cloud/                the cloud service's client, the session, error reporting and the account
//                         pieces that every feature shares
//   ui/                   the component kit
//   i18n/ theme/          texts and the theme, on the settings store
//   stores/               plain observable state
//   bridge/               the typed wrappers around the back end's commands and events
//   platform/             what the page runs on

import js from '@eslint/js';
import boundaries from 'eslint-plugin-boundaries';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const FLOORS = ['app', 'feature', 'cloud', 'ui', 'i18n', 'theme', 'stores', 'bridge', 'platform'];

// Which floors each floor may import from, besides itself.
const MAY_IMPORT = {
  app: ['feature', 'cloud', 'ui', 'i18n', 'theme', 'stores', 'bridge', 'platform'],
  feature: ['cloud', 'ui', 'i18n', 'theme', 'stores', 'bridge', 'platform'],
  cloud: ['ui', 'i18n', 'theme', 'stores', 'bridge', 'platform'],
  ui: ['i18n', 'theme', 'platform'],
  i18n: ['stores', 'bridge', 'platform'],
  theme: ['stores', 'platform'],
  stores: ['bridge', 'platform'],
  bridge: ['platform'],
  platform: [],
};

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat['recommended-latest'],
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['*.{js,ts}', 'scripts/**/*.{js,mjs}'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { boundaries },
    settings: {
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.d.ts', '.js'] } },
      'boundaries/elements': [
        { type: 'app', pattern: 'src/app', partialMatch: false },
        { type: 'feature', pattern: 'src/features/*', partialMatch: false, capture: ['name'] },
        ...FLOORS.filter((floor) => floor !== 'app' && floor !== 'feature').map((floor) => ({
          type: floor,
          pattern: `src/${floor}`,
          partialMatch: false,
        })),
        { type: 'test-support', pattern: 'src/test', partialMatch: false },
      ],
    },
    rules: {
      'boundaries/no-unknown-files': 'error',
      'boundaries/dependencies': [
        'error',
        {
          default: 'disallow',
          message: '{{ from.element.types.[0] }} must not import from {{ to.element.types.[0] }}: a floor imports only from floors below it',
          policies: [
            ...Object.entries(MAY_IMPORT).map(([floor, below]) => ({
              from: { element: { type: floor } },
              allow: { to: { element: { types: { anyOf: [floor, ...below] } } } },
            })),
            // Each feature folder is an element of its own: imports inside it are not checked, and one
            // feature importing another is a dependency between two elements of the same floor.
            {
              from: { element: { type: 'feature' } },
              disallow: { to: { element: { type: 'feature' } } },
              message: 'features never import each other: move what they share into ui/, stores/ or bridge/',
            },
            // A feature's public surface is its index.ts: the rest of its folder may change freely.
            {
              from: { element: { type: 'app' } },
              disallow: { to: { element: { type: 'feature', fileInternalPath: '!index.ts' } } },
              message: 'import a feature through its index.ts',
            },
            { from: { element: { type: 'test-support' } }, allow: { to: { element: { types: { anyOf: FLOORS } } } } },
            // Every command goes through a typed wrapper of the bridge, never straight down the channel.
            {
              from: { element: { types: { noneOf: ['bridge'] } } },
              disallow: { to: { element: { type: 'bridge', fileInternalPath: 'transport.ts' } } },
              message: "send commands through the bridge's typed wrappers, not its transport",
            },
          ],
        },
      ],
    },
  },
);
