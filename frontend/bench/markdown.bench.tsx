// Rendering skill documents through the page's real Markdown component into markup (reader, tree
// bounds, highlighting and React elements; no layout). A 1 MB document is expected to take well
// under a second; the hostile ones must stay in the same range, not grow with the square of their
// size. Run with scripts/bench-markdown.

import { renderToStaticMarkup } from 'react-dom/server';
import { bench, describe } from 'vitest';
import { Markdown } from '../src/features/device-skills/Markdown';

const MB = 1024 * 1024;

function repeatTo(size: number, piece: string): string {
  return piece.repeat(Math.ceil(size / piece.length)).slice(0, size);
}

const section = [
  '## Step',
  '',
  'Read the *input* with **care**, call `tool --flag` and see [the guide](https://example.com/guide) or <https://example.com>.',
  'A second line of the same paragraph, with an image ![logo](images/logo.png) inside.',
  '',
  '- first item',
  '- second item with `code`',
  '  1. nested ordered',
  '',
  '> A quoted note',
  '> over two lines.',
  '',
  '```ts',
  'export function run(input: string): number {',
  '  return input.length; // counted',
  '}',
  '```',
  '',
].join('\n');

const documents: Array<[string, string]> = [
  ['a 1 MB skill document', repeatTo(MB, section)],
  ['1 MB of plain prose', repeatTo(MB, 'Plain words of a long skill document, one sentence after another.\n')],
  ['80 KB of "["', '['.repeat(80 * 1024)],
  ['20,000 nested ">"', '>'.repeat(20000) + ' deep'],
  ['10,000 nested list markers', '- '.repeat(10000) + 'deep'],
];

describe('skill document rendering', () => {
  for (const [name, source] of documents) {
    bench(
      name,
      () => {
        renderToStaticMarkup(<Markdown source={source} />);
      },
      { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
    );
  }
});
