// Rendering skill documents through the page's real Markdown component into markup (reader, tree
// bounds, highlighting and React elements; no layout). The page renders a long document piece by
// piece, one step per task: what the user waits for is the first step (the start of the document
// on screen), and what keeps the window answering is the longest step. Both are expected well
// under a second for a 1 MB document; the whole document follows step by step. The hostile
// documents must stay in the same range, not grow with the square of their size. Run with
// scripts/bench-markdown.

import { renderToStaticMarkup } from 'react-dom/server';
import { bench, describe } from 'vitest';
import { MarkdownPieceView, stepEnd } from '../src/features/device-skills/Markdown';
import { boundContainerMarkers, markdownPieces } from '../src/features/device-skills/markdown';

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
  ['a 1 MB code block', '```ts\n' + repeatTo(MB, 'export const value = compute(input, 42); // noted\n') + '```\n'],
  ['1 MB of plain prose', repeatTo(MB, 'Plain words of a long skill document, one sentence after another.\n')],
  ['80 KB of "["', '['.repeat(80 * 1024)],
  ['20,000 nested ">"', '>'.repeat(20000) + ' deep'],
  ['10,000 nested list markers', '- '.repeat(10000) + 'deep'],
];

// Renders the document the way the page does, step by step, and times the steps.
function renderInSteps(source: string): { first: number; longest: number; total: number; steps: number } {
  const start = performance.now();
  const pieces = markdownPieces(boundContainerMarkers(source));
  let first = 0;
  let longest = 0;
  let steps = 0;
  for (let from = 0, stepStart = start; from < pieces.length; steps += 1) {
    const end = stepEnd(pieces, from);
    for (const piece of pieces.slice(from, end)) renderToStaticMarkup(<MarkdownPieceView piece={piece} />);
    const now = performance.now();
    if (from === 0) first = now - start;
    longest = Math.max(longest, now - stepStart);
    stepStart = now;
    from = end;
  }
  return { first, longest, total: performance.now() - start, steps };
}

describe('skill document rendering', () => {
  for (const [name, source] of documents) {
    bench(
      name,
      () => {
        const { first, longest, total, steps } = renderInSteps(source);
        const verdict = first < 1000 && longest < 1000 ? 'under 1 s' : 'OVER 1 s';
        console.log(
          `${name.padEnd(28)} first step ${first.toFixed(0).padStart(6)} ms, longest step ${longest.toFixed(0).padStart(6)} ms (${verdict}); ` +
            `whole document ${total.toFixed(0).padStart(6)} ms in ${steps} steps`,
        );
      },
      { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
    );
  }
});
