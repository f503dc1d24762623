import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Markdown } from './Markdown';
import { safeUrl, splitFrontMatter } from './markdown';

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
    expect(out).toMatch(/<ul><li>.*one.*<\/li><li>.*two.*<\/li><\/ul>/);
    expect(out).toMatch(/<ol><li>.*first/);
    expect(out).toContain('<code class="hljs language-ts"><span class="hljs-keyword">const</span> a = <span class="hljs-number">1</span>;</code>');
    expect(out).toContain('<blockquote>');
    expect(out).not.toContain('<table');
    expect(out).not.toContain('<del');
    expect(out).toContain('~~gone~~');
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
