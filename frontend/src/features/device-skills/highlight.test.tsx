import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { highlight, highlightParts, MAX_HIGHLIGHTED_CODE, partEnds } from './highlight';
import { Markdown } from './Markdown';

// The highlighted code as the page shows it.
const rendered = (code: string, language: string) => render(<code>{highlight(code, language)}</code>).container;

// The texts of one kind, in order.
const of = (code: string, language: string, kind: string) =>
  [...rendered(code, language).querySelectorAll(`.hljs-${kind}`)].map((element) => element.textContent);

describe('highlighting', () => {
  it('gives back every character of the code, in order', () => {
    const code = 'const s = "a // not a comment";\n// done\n/* block\n */ let n = 0x1F;';
    expect(rendered(code, 'js').textContent).toBe(code);
  });

  it.each([
    ['a comment marker inside a string stays in the string', 'js', 'x = "a // b"; // tail', 'string', ['"a // b"']],
    ['the comment after the string', 'js', 'x = "a // b"; // tail', 'comment', ['// tail']],
    ['an escaped quote does not end the string', 'js', String.raw`"say \"hi\"" + y`, 'string', [String.raw`"say \"hi\""`]],
    ['python triple-quoted strings span lines', 'python', 'x = """one\n"two"\n"""\nprint(x)', 'string', ['"""one\n"two"\n"""']],
    ['python keywords and literals', 'py', 'def f():\n    return None', 'keyword', ['def', 'return']],
    ['shell variables, also inside braces', 'bash', 'echo $HOME ${DIR}/x', 'variable', ['$HOME', '${DIR}']],
    ['a shell "#" inside a word is not a comment', 'sh', 'git checkout a#b # switch', 'comment', ['# switch']],
    ['JSON keys are attributes, values strings', 'json', '{"name": "pdf", "n": 2}', 'attr', ['"name"', '"n"']],
    ['YAML keys, with their colon', 'yaml', 'name: pdf-tools\ndescription: "x"', 'attr', ['name:', 'description:']],
    ['SQL keywords ignore letter case', 'sql', 'SELECT id from t', 'keyword', ['SELECT', 'from']],
    ['numbers are not taken from inside names', 'js', 'let v2 = 3.5e2;', 'number', ['3.5e2']],
    ['HTML tags and attributes', 'html', '<a href="x">y</a>', 'name', ['a', 'a']],
    ['C preprocessor lines are meta, not comments', 'c', '#include <stdio.h>\nint x;', 'meta', ['#include <stdio.h>']],
  ])('%s', (_case, language, code, kind, expected) => {
    expect(of(code, language, kind)).toEqual(expected);
  });

  it('leaves unknown languages and no-highlight blocks plain', () => {
    expect(highlight('x', 'brainfudge')).toBeNull();
    expect(highlight('x', 'no-highlight')).toBeNull();
    expect(highlight('x', 'nohighlight')).toBeNull();
    expect(highlight('x', null)).toBeNull();
  });

  it('highlights code up to the size limit and leaves longer code plain', () => {
    const line = 'let x = 1;\n';
    const atLimit = line.repeat(MAX_HIGHLIGHTED_CODE / line.length).padEnd(MAX_HIGHLIGHTED_CODE, ' ');
    expect(highlight(atLimit, 'js')).not.toBeNull();
    const { container } = render(<Markdown source={'```js\n' + atLimit + 'x\n```'} />);
    const code = container.querySelector('pre > code');
    expect(code?.className).toBe('language-js');
    // Past the limit the code is cut into parts, none coloured.
    expect(code?.querySelector('span:not(.skill-markdown__part)')).toBeNull();
    expect(code?.textContent).toBe(atLimit + 'x');
  }, 30_000);

  it('renders code as text, never as markup', () => {
    const { container } = render(
      <Markdown source={'```html\n<script>alert(1)</script>\n```\n\n```\n<b>plain</b>\n```\n\n```nohighlight\nlet x\n```'} />,
    );
    expect(container.querySelector('script, b')).toBeNull();
    const codes = [...container.querySelectorAll('pre > code')];
    expect(codes.map((code) => code.className)).toEqual(['hljs language-html', '', 'language-nohighlight']);
    expect(codes[0]?.textContent).toBe('<script>alert(1)</script>');
    expect(codes[0]?.querySelector('.hljs-name')?.textContent).toBe('script');
    expect(codes[2]?.querySelector('span')).toBeNull();
  });
});

// Each character of the code with the classes of the spans around it, parts left out.
function colouring(root: Element): string[] {
  const out: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const classes: string[] = [];
    for (let element = node.parentElement; element && element !== root; element = element.parentElement) {
      if (!element.classList.contains('skill-markdown__part')) classes.unshift(element.className);
    }
    for (const ch of node.textContent ?? '') out.push(`${ch} ${classes.join('>')}`);
  }
  return out;
}

describe('code cut into parts', () => {
  it.each([
    ['short text stays one part', 'a\nb\n', 10, [4]],
    ['cuts after the line break reached', 'aaaa\nbb\ncccc\nd', 4, [5, 13, 14]],
    ['a line longer than a part stays whole', 'x'.repeat(20) + '\ny', 4, [21, 22]],
    ['no empty last part', 'aaaa\nbbbb\n', 4, [5, 10]],
  ])('%s', (_case, text, size, ends) => {
    expect(partEnds(text, size)).toEqual(ends);
  });

  it('colours each part as the whole code is coloured, tokens over a cut included', () => {
    const code = Array.from({ length: 60 }, (_, i) =>
      i % 7 === 3 ? '/* a comment\n over lines */ const s = `tpl\n${i}`;' : `let v${i} = "str" + ${i};`,
    ).join('\n');
    const { parts, coloured } = highlightParts(code, 'js', 50);
    expect(coloured).toBe(true);
    expect(parts.length).toBeGreaterThan(10);
    const cut = render(
      <code>
        {parts.map((part, index) => (
          <span key={index} className="skill-markdown__part">
            {part}
          </span>
        ))}
      </code>,
    ).container.firstElementChild as Element;
    const texts = [...cut.children].map((part) => part.textContent ?? '');
    expect(texts.join('')).toBe(code);
    expect(texts.slice(0, -1).every((text) => text.endsWith('\n'))).toBe(true);
    expect(colouring(cut)).toEqual(colouring(rendered(code, 'js').firstElementChild as Element));
  });
});
