import { renderToStaticMarkup } from 'react-dom/server';
import ReactMarkdown from 'react-markdown';
import spec from 'commonmark-spec';
import { describe, expect, it } from 'vitest';
import { remarkBoundNesting, safeUrl } from './markdown';
import { remarkCommonmarkReader } from './markdownReader';

const render = (source: string, plugins: Array<() => void>) =>
  renderToStaticMarkup(
    <ReactMarkdown remarkPlugins={[...plugins, remarkBoundNesting]} urlTransform={safeUrl}>
      {source}
    </ReactMarkdown>,
  );

describe('reader', () => {
  it('reads every CommonMark example as the former reader did', () => {
    const differ: string[] = [];
    for (const example of spec.tests) {
      const expected = render(example.markdown, []);
      const got = render(example.markdown, [remarkCommonmarkReader]);
      if (got !== expected) differ.push(`${example.number}: ${JSON.stringify(example.markdown)}\n  old ${expected}\n  new ${got}`);
    }
    expect(differ.join('\n')).toBe('');
  });
});

describe('reader edge cases', () => {
  it.each([
    [
      'HTML blocks open at the end',
      '<!-- a\n\n\n',
      '- <!--\n  a\n',
      '> <!--\n> a\n>\n',
      '<style\n  type="text/css">\n\nfoo\n',
      '<div>\na\n\n',
      '<!-- a\n-->\n',
      '1. <!--\n   a\n\n\nb',
    ],
    ['CRLF lines', 'a\r\nb\r\n\r\n```\r\nx\r\ny\r\n```\r\n\r\n    i\r\n    j\r\n\r\n`c\r\nd` <a\r\nb>\r\n\r\n<!--\r\nx\r\n\r\n'],
    ['CR lines', 'a\rb\r\r```\rx\r```\r'],
  ])('%s', (_case, ...sources) => {
    for (const source of sources) expect(render(source, [remarkCommonmarkReader]), JSON.stringify(source)).toBe(render(source, []));
  });
});

// Lines whose readings depend on each other: containers, fences, HTML, emphasis, links and
// references, entities, escapes and breaks.
const LINES = [
  '',
  '',
  'plain words',
  '*em* and **strong** and ***both*** and _under_score_ and * not',
  '`code` and ``a ` b`` and ``` x ```',
  '[link](https://example.com "T") and [bad](javascript:x) and [empty]() and ![img *alt*](i.png)',
  '[ref] and [text][ref] and [ref][] and [missing] and <https://example.com/a?b> and <me@example.com>',
  '[ref]: https://example.com/r (Title)',
  '&amp; &copy; &#35; &#x41; &nope; \\* \\[ \\\\',
  'hard break  ',
  'back\\',
  '# heading #',
  'setext',
  '===',
  '---',
  '***',
  '```js extra',
  '```',
  '~~~',
  '    indented code',
  '\ttab code',
  '- item',
  '  continued',
  '* star',
  '1. one',
  '1) paren',
  '> quote',
  '> - quoted item',
  '<div>',
  '</div>',
  '<!-- note',
  '-->',
  '<span>inline</span> <a href="x">',
  '[a [nested] b](u) and [[x]] and ![![i](a)](b)',
  '**a *b** c*',
];

function randomDocument(seed: number): string {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  return Array.from({ length: 5 + Math.floor(next() * 40) }, () => LINES[Math.floor(next() * LINES.length)]).join('\n');
}

describe('reader on mixed and hostile documents', () => {
  it('reads random documents of tricky lines as the former reader did', () => {
    for (let seed = 1; seed <= 400; seed += 1) {
      const source = randomDocument(seed);
      expect(render(source, [remarkCommonmarkReader]), JSON.stringify(source)).toBe(render(source, []));
    }
  });

  // Where the former reader strayed from CommonMark, the reading follows CommonMark.
  it.each([
    [
      'an ordered list from any number right after indented code',
      '    code\n3) three',
      '<pre><code>code\n</code></pre>\n<ol start="3">\n<li>three</li>\n</ol>',
    ],
    ['a code span over an indented paragraph line', '`a\n    b`', '<p><code>a b</code></p>'],
  ])('reads %s as CommonMark does', (_case, source, expected) => {
    expect(render(source, [remarkCommonmarkReader])).toBe(expected);
  });

  it.each([
    ['quotes nested over many lines', Array.from({ length: 50 }, () => '>'.repeat(40) + ' deep text').join('\n')],
    ['lists nested by indentation', Array.from({ length: 60 }, (_, i) => ' '.repeat(i * 2) + '- deep text').join('\n')],
    ['emphasis nested deep', '*'.repeat(200) + 'deep text' + '*'.repeat(200)],
    ['brackets', '['.repeat(2000) + 'x' + ']'.repeat(1000) + '(u)'],
  ])('%s: read as the former reader did, nesting bounded alike', (_case, source) => {
    expect(render(source, [remarkCommonmarkReader])).toBe(render(source, []));
  });
});
