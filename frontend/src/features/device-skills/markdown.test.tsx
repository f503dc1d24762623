import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Markdown } from './Markdown';
import { boundContainerMarkers, MAX_NESTING, safeUrl, splitFrontMatter } from './markdown';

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
