import { act, render } from '@testing-library/react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { Markdown, MarkdownPieceView, nextSections, sectionsOf } from './Markdown';
import { boundContainerMarkers, markdownPieces, MAX_NESTING, safeUrl, splitFrontMatter } from './markdown';

const html = (source: string) => render(<Markdown source={source} />).container.querySelector('.skill-markdown')?.innerHTML ?? '';

describe('skill document rendering', () => {
  it('shows raw HTML as text and never creates its elements', () => {
    const { container } = render(<Markdown source={'Hello <script>alert(1)</script>\n\n<img src=x onerror=alert(2)>'} />);
    expect(container.querySelector('script, img')).toBeNull();
    expect(container.textContent).toContain('<script>alert(1)</script>');
    expect(container.textContent).toContain('<img src=x onerror=alert(2)>');
  });

  it.each([
    ['https://example.com/a', 'https://example.com/a'],
    ['mailto:me@example.com', 'mailto:me@example.com'],
    ['docs/guide.md', 'docs/guide.md'],
    ['javascript:alert(1)', ''],
    ['JavaScript:alert(1)', ''],
    ['data:text/html,x', ''],
    ['file:///etc/passwd', ''],
    ['vbscript:x', ''],
  ])('link address %s becomes %j', (address, expected) => {
    expect(safeUrl(address)).toBe(expected);
  });

  it('renders a disallowed link without a target address, and opens allowed ones in a new window', () => {
    const { container } = render(<Markdown source={'[bad](javascript:alert(1)) and [good](https://example.com)'} />);
    const [bad, good] = [...container.querySelectorAll('a')];
    expect(bad?.hasAttribute('href')).toBe(false);
    expect(good?.getAttribute('href')).toBe('https://example.com');
    expect(good?.getAttribute('rel')).toBe('noreferrer noopener');
    expect(good?.getAttribute('target')).toBe('_blank');
  });

  it('renders the common blocks and inlines, with no tables or strikethrough', () => {
    const out = html(
      [
        '# Title',
        '',
        'Some *em* and **strong** and `code`.',
        '',
        '- one',
        '- two',
        '',
        '1. first',
        '2. second',
        '',
        '```ts',
        'const a = 1;',
        '```',
        '',
        '> quoted',
        '',
        '| a | b |',
        '|---|---|',
        '~~gone~~',
      ].join('\n'),
    );
    expect(out).toContain('<h1>Title</h1>');
    expect(out).toContain('<em>em</em>');
    expect(out).toContain('<strong>strong</strong>');
    expect(out).toContain('<code>code</code>');
    expect(out).toMatch(/<ul>\s*<li>one<\/li>\s*<li>two<\/li>\s*<\/ul>/);
    expect(out).toMatch(/<ol>\s*<li>first<\/li>/);
    expect(out).toContain('<code class="hljs language-ts"><span class="hljs-keyword">const</span> a = <span class="hljs-number">1</span>;</code>');
    expect(out).toContain('<blockquote>');
    expect(out).not.toContain('<table');
    expect(out).not.toContain('<del');
    expect(out).toContain('~~gone~~');
  });
});

// The deepest chain of elements below the document's root.
function depthOf(root: Element): number {
  let deepest = 0;
  const pending: Array<[Element, number]> = [[root, 0]];
  while (pending.length > 0) {
    const [element, depth] = pending.pop() as [Element, number];
    deepest = Math.max(deepest, depth);
    for (const child of element.children) pending.push([child, depth + 1]);
  }
  return deepest;
}

describe('hostile documents', () => {
  it.each([
    ['20,000 nested quotes on one line', '>'.repeat(20000) + ' deep text'],
    ['quotes nested over many lines', Array.from({ length: 200 }, () => '>'.repeat(100) + ' deep text').join('\n')],
    ['10,000 nested list items on one line', '- '.repeat(10000) + 'deep text'],
    ['lists nested by indentation', Array.from({ length: 100 }, (_, i) => ' '.repeat(i * 2) + '- deep text').join('\n')],
    ['emphasis nested 100 deep', '*'.repeat(200) + 'deep text' + '*'.repeat(200)],
    ['links inside nested quotes and lists', '> - '.repeat(5000) + '[deep text](https://example.com)'],
  ])('%s: renders with bounded nesting and keeps the text', (_case, source) => {
    const { container } = render(<Markdown source={source} />);
    const root = container.querySelector('.skill-markdown') as Element;
    expect(root.querySelector('[role="alert"]')).toBeNull();
    expect(root.textContent).toContain('deep text');
    expect(depthOf(root)).toBeLessThanOrEqual(2 * MAX_NESTING + 4);
  });

  it.each([
    ['markers up to the limit stay', '> '.repeat(MAX_NESTING) + 'x', '> '.repeat(MAX_NESTING) + 'x'],
    ['the first marker past the limit is escaped', '>'.repeat(MAX_NESTING + 3) + ' x', '>'.repeat(MAX_NESTING) + '\\>>> x'],
    ['list markers count alike', '- '.repeat(MAX_NESTING) + '1. x', '- '.repeat(MAX_NESTING) + '\\1. x'],
    ['only the long line changes', 'a\n' + '> '.repeat(MAX_NESTING + 1) + 'x\nb', 'a\n' + '> '.repeat(MAX_NESTING) + '\\> x\nb'],
    ['a long thematic break stays', '- '.repeat(MAX_NESTING + 5), '- '.repeat(MAX_NESTING + 5)],
    ['words are not markers', '-x '.repeat(MAX_NESTING + 5), '-x '.repeat(MAX_NESTING + 5)],
  ])('container markers on one line: %s', (_case, source, expected) => {
    expect(boundContainerMarkers(source)).toBe(expected);
  });
});

describe('front matter', () => {
  it.each([
    ['a closed block is split off', '---\nname: x\n\ndescription: y\n---\n# Body', ['name: x', 'description: y'], '# Body'],
    ['an unclosed block is body, front matter included', '---\nname: x\n# Body', [], '---\nname: x\n# Body'],
    ['a byte-order mark and CRLF lines', '\uFEFF---\r\nname: x\r\n---\r\nbody', ['name: x'], 'body'],
    ['no block at all', 'just text', [], 'just text'],
  ])('%s', (_case, text, meta, body) => {
    expect(splitFrontMatter(text)).toEqual({ meta, body });
  });
});

// The whole document through the reader in one go, as it was rendered before pieces.
const whole = (source: string) => renderToStaticMarkup(<MarkdownPieceView piece={{ kind: 'markdown', text: boundContainerMarkers(source) }} />);
// The same document piece by piece, the pieces as small as they can be.
const pieced = (source: string) =>
  markdownPieces(boundContainerMarkers(source), 1)
    .map((piece) => renderToStaticMarkup(<MarkdownPieceView piece={piece} />))
    .join('\n');

// Lines that make the reader's blocks span blank lines, or not: fences at several indents, HTML
// blocks, lists and quotes, definitions and references, plain words.
const LINES = [
  '',
  '',
  '',
  'plain words here',
  'Plain words',
  'more *em* and `code`',
  '# heading',
  'setext',
  '===',
  '---',
  '```',
  '```ts',
  '  ```',
  '   ~~~~',
  '~~~',
  '    indented code',
  '\tcode after a tab',
  '- item',
  '  - nested item',
  '1. first',
  '2) second',
  '   continued',
  '  ```js',
  '> quote',
  '> ```',
  '>',
  '<div>',
  '</div>',
  '<!-- note',
  '-->',
  '<script>',
  '</script>',
  '<pre>',
  '<span>',
  '[ref]: https://example.com "Title"',
  '[Ref]',
  '[link][ref]',
  '[other]:',
  '  <https://example.com/o>',
  '![img][ref]',
  'text with trailing break  ',
  'back\\',
  '<?x',
  '?>',
  'a & b &amp; c',
  'x\r',
];

function randomDocument(seed: number): string {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  const count = 5 + Math.floor(next() * 40);
  return Array.from({ length: count }, () => LINES[Math.floor(next() * LINES.length)]).join('\n');
}

describe('long documents in pieces', () => {
  it.each([
    ['paragraphs and headings', '# A\n\nfirst words\nmore words\n\n## B\n\n*second*\n\nthird'],
    ['a loose list goes on across blank lines', '- a\n\n- b\n\n1. c\n\n2. d\n\ntext'],
    ['a fence holds blank lines', '```\ncode\n\nnot text\n```\n\nafter'],
    ['a fence in a list item ends where the list does', '- a\n  ```\n  code\n```\n\nb\n```\n\nc\n\n```\n\nd\n```\n\ne'],
    ['HTML blocks hold blank lines', '<!--\n\nhidden\n\n-->\n\n<pre>\n\nx\n</pre>\n\ny\n\n<div>\n```\n\ntext\n\n```\ncode\n\nmore\n```'],
    ['a reference before its definition', '[x] and [y][x]\n\ntext\n\n[x]: https://example.com/a "A \\"q\\""\n\n> [y]:\n> <https://e.com/b>'],
    ['a definition used by a later piece', '[z]: https://e.com/z\n\nwords\n\n[z]'],
    ['CRLF lines', 'one\r\ntwo\r\n\r\nthree\r\n\r\n```\r\n\r\nx\r\n```\r\n\r\nfour'],
    ['plain paragraphs keep their line breaks', 'Plain words\nmore words\n\nSecond paragraph'],
  ])('%s: renders as the whole document does', (_case, source) => {
    expect(pieced(source)).toBe(whole(source));
  });

  it('cuts where blocks cannot span the cut, and only there', () => {
    const texts = (source: string) => markdownPieces(source, 1).map((piece) => piece.text);
    expect(texts('# A\n\nwords\n\n- a\n\n- b\n\n```\nx\n\ny\n```\n\nz')).toEqual(['# A\n\n', 'words\n\n- a\n\n- b\n\n', '```\nx\n\ny\n```\n\n', 'z']);
    // An indented fence may be the list item's or the document's: no cut until both readings agree.
    expect(texts('- a\n  ```\n\nb\n\n```\n\nc')).toEqual(['- a\n  ```\n\nb\n\n```\n\nc']);
    expect(markdownPieces('Plain words\nmore words\n\n`not` plain', 1).map((piece) => piece.kind)).toEqual(['plain', 'markdown']);
  });

  it('renders random documents of tricky lines as the whole document does', () => {
    for (let seed = 1; seed <= 300; seed += 1) {
      const source = randomDocument(seed);
      expect(pieced(source), JSON.stringify(source)).toBe(whole(source));
    }
  }, 120_000);

  it('shows the start at once and the rest in later steps', async () => {
    vi.useFakeTimers();
    try {
      const source = Array.from({ length: 800 }, (_, i) => `## Step ${i}\n\nRead *this* first.`).join('\n\n');
      const { container } = render(<Markdown source={source} />);
      const first = container.querySelectorAll('h2').length;
      expect(first).toBeGreaterThan(0);
      expect(first).toBeLessThan(800);
      for (let step = 0; step < 800 && vi.getTimerCount() > 0; step += 1) {
        await act(async () => {
          await vi.runOnlyPendingTimersAsync();
        });
      }
      expect(container.querySelectorAll('h2')).toHaveLength(800);
      // Sections wrap the pieces; inside them the document is the whole one.
      const sections = [...container.querySelectorAll('.skill-markdown > .skill-markdown__section')];
      expect(sections.length).toBeGreaterThan(1);
      expect(sections.map((section) => section.innerHTML).join('\n')).toBe(whole(source));
    } finally {
      vi.useRealTimers();
    }
  }, 60_000);
});

describe('long blocks in parts', () => {
  it.each([
    ['a long code block', '```\n' + 'const value = compute(input); // a line\n'.repeat(2000) + '```', 'pre > code'],
    ['a long coloured code block', '```js\n' + 'const value = compute(input); // a line\n'.repeat(1200) + '```', 'pre > code.hljs'],
    ['a long paragraph of plain words', 'Plain words of a long paragraph, one line after another\n'.repeat(2000), 'p'],
  ])('%s: cut into parts of whole lines holding the whole text', (_case, source, selector) => {
    const { container } = render(<Markdown source={source} />);
    const block = container.querySelector(`.skill-markdown ${selector}`) as Element;
    const parts = [...block.querySelectorAll(':scope > .skill-markdown__part')];
    expect(parts.length).toBeGreaterThan(5);
    const expected = renderToStaticMarkup(<MarkdownPieceView piece={{ kind: 'markdown', text: source }} />);
    const text = new DOMParser().parseFromString(expected, 'text/html').body.textContent;
    expect(block.textContent).toBe(text);
    // Code parts are whole lines; a paragraph's line breaks stand between its parts.
    if (selector !== 'p') expect(parts.every((part) => part.textContent?.endsWith('\n'))).toBe(true);
    else
      expect(parts.every((part, index) => !part.textContent?.endsWith('\n') && (index === 0 || part.previousSibling?.textContent === '\n'))).toBe(
        true,
      );
  });
});

describe('sections near the view first', () => {
  const sections = sectionsOf(
    Array.from({ length: 6 }, (_, i) => ({ kind: 'markdown' as const, text: `# ${i}\n\n`.padEnd(100, 'x') })),
    700,
    100,
  );
  it.each([
    ['in order when nothing is in view', [false, false, false, false, false, false], [[], []], 250, [0, 1, 2]],
    ['the sections in view before those near it', [true, false, false, false, false, false], [[5], [3, 4, 5]], 250, [5]],
    ['then those near it, shown ones left out', [true, false, false, false, false, true], [[5], [5, 4, 3]], 100, [3]],
    ['at least one, whatever the size', [false, false, false, false, false, false], [[], [2]], 1, [2]],
  ])('%s', (_case, shown, wanted, size, expected) => {
    expect(sections).toHaveLength(6);
    expect(nextSections(sections, shown, wanted, size)).toEqual(expected);
  });
});
