// A small syntax highlighter for the code in skill documents and files: it splits code into
// tokens named like the usual "hljs-" classes, so the style sheet colours them. Every token is
// rendered as a text node, so code can never turn into markup.

export type TokenKind =
  'keyword' | 'string' | 'comment' | 'number' | 'literal' | 'built_in' | 'attr' | 'tag' | 'name' | 'variable' | 'meta' | 'title';

export interface Token {
  kind: TokenKind | null;
  text: string;
}

interface Grammar {
  lineComments: string[];
  blockComments: Array<[string, string]>;
  quotes: string[];
  tripleQuotes?: boolean;
  keywords: ReadonlySet<string>;
  literals: ReadonlySet<string>;
  builtIns: ReadonlySet<string>;
  caseInsensitive?: boolean;
  shellVariables?: boolean;
  // A word followed by ":" names a key (JSON objects, YAML mappings, CSS properties).
  keysBeforeColon?: boolean;
  // "@name" and "#name" at a line start are annotations or preprocessor lines.
  metaPrefix?: string;
}

const words = (text: string) => new Set(text.split(/\s+/).filter(Boolean));

const C_LIKE_LITERALS = words('true false null nullptr NULL');
const JS_KEYWORDS = words(
  'async await break case catch class const continue debugger default delete do else enum export extends finally for from function get if implements import in instanceof interface let new of package private protected public return set static super switch this throw try type typeof var void while with yield as declare keyof readonly namespace abstract satisfies',
);
const JS: Grammar = {
  lineComments: ['//'],
  blockComments: [['/*', '*/']],
  quotes: ['"', "'", '`'],
  keywords: JS_KEYWORDS,
  literals: words('true false null undefined NaN Infinity'),
  builtIns: words(
    'console window document Object Array String Number Boolean Promise Map Set JSON Math Date Error RegExp Symbol require module process',
  ),
  metaPrefix: '@',
};
const PYTHON: Grammar = {
  lineComments: ['#'],
  blockComments: [],
  quotes: ['"', "'"],
  tripleQuotes: true,
  keywords: words(
    'and as assert async await break class continue def del elif else except finally for from global if import in is lambda match case nonlocal not or pass raise return try while with yield',
  ),
  literals: words('True False None'),
  builtIns: words(
    'print len range open str int float list dict set tuple bool type isinstance super self enumerate zip map filter sorted sum min max abs input',
  ),
  metaPrefix: '@',
};
const SHELL: Grammar = {
  lineComments: ['#'],
  blockComments: [],
  quotes: ['"', "'"],
  keywords: words(
    'if then else elif fi for while until do done case esac in function select return exit local export readonly declare unset shift break continue',
  ),
  literals: words('true false'),
  builtIns: words(
    'echo cd ls cat grep sed awk printf read source set test mkdir rm cp mv chmod chown curl git npm npx node python python3 pip sudo eval exec',
  ),
  shellVariables: true,
};
const JSON_GRAMMAR: Grammar = {
  lineComments: [],
  blockComments: [],
  quotes: ['"'],
  keywords: new Set(),
  literals: words('true false null'),
  builtIns: new Set(),
  keysBeforeColon: true,
};
const YAML: Grammar = {
  lineComments: ['#'],
  blockComments: [],
  quotes: ['"', "'"],
  keywords: new Set(),
  literals: words('true false null yes no on off ~'),
  builtIns: new Set(),
  keysBeforeColon: true,
};
const CSS: Grammar = {
  lineComments: [],
  blockComments: [['/*', '*/']],
  quotes: ['"', "'"],
  keywords: words('important'),
  literals: new Set(),
  builtIns: words('var calc rgb rgba hsl url min max clamp'),
  keysBeforeColon: true,
  metaPrefix: '@',
};
const C_KEYWORDS =
  'auto break case char const continue default do double else enum extern float for goto if inline int long register return short signed sizeof static struct switch typedef union unsigned void volatile while bool';
const C: Grammar = {
  lineComments: ['//'],
  blockComments: [['/*', '*/']],
  quotes: ['"', "'"],
  keywords: words(C_KEYWORDS),
  literals: C_LIKE_LITERALS,
  builtIns: words('printf malloc free memcpy strlen size_t'),
  metaPrefix: '#',
};
const CPP: Grammar = {
  ...C,
  keywords: words(
    `${C_KEYWORDS} class namespace template typename public private protected virtual override final new delete this using try catch throw constexpr noexcept auto operator friend explicit mutable static_cast dynamic_cast reinterpret_cast const_cast co_await co_return`,
  ),
  builtIns: words('std string vector map set unique_ptr shared_ptr optional cout cerr endl'),
};
const GO: Grammar = {
  lineComments: ['//'],
  blockComments: [['/*', '*/']],
  quotes: ['"', "'", '`'],
  keywords: words(
    'break case chan const continue default defer else fallthrough for func go goto if import interface map package range return select struct switch type var',
  ),
  literals: words('true false nil iota'),
  builtIns: words('append cap close copy delete len make new panic print println recover string int error bool byte rune'),
};
const RUST: Grammar = {
  lineComments: ['//'],
  blockComments: [['/*', '*/']],
  quotes: ['"'],
  keywords: words(
    'as async await break const continue crate dyn else enum extern fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait type unsafe use where while',
  ),
  literals: words('true false None Some Ok Err'),
  builtIns: words('String Vec Option Result Box println format vec'),
  metaPrefix: '#',
};
const JAVA: Grammar = {
  lineComments: ['//'],
  blockComments: [['/*', '*/']],
  quotes: ['"', "'"],
  keywords: words(
    'abstract assert boolean break byte case catch char class const continue default do double else enum extends final finally float for if implements import instanceof int interface long native new package private protected public return short static super switch synchronized this throw throws try void volatile while var record fun val when object companion data override',
  ),
  literals: words('true false null'),
  builtIns: words('String System Object List Map Integer'),
  metaPrefix: '@',
};
const SQL: Grammar = {
  lineComments: ['--'],
  blockComments: [['/*', '*/']],
  quotes: ["'", '"'],
  caseInsensitive: true,
  keywords: words(
    'select from where insert into values update set delete create table drop alter add index on join left right inner outer group by order having limit offset as and or not in is like between distinct union all primary key foreign references default exists case when then else end begin commit rollback view returning with',
  ),
  literals: words('null true false'),
  builtIns: words('count sum avg min max coalesce integer text varchar real blob'),
};

const XML = 'xml';

const GRAMMARS: Record<string, Grammar | typeof XML> = {
  javascript: JS,
  js: JS,
  jsx: JS,
  mjs: JS,
  cjs: JS,
  typescript: JS,
  ts: JS,
  tsx: JS,
  python: PYTHON,
  py: PYTHON,
  bash: SHELL,
  sh: SHELL,
  shell: SHELL,
  zsh: SHELL,
  console: SHELL,
  json: JSON_GRAMMAR,
  yaml: YAML,
  yml: YAML,
  css: CSS,
  scss: CSS,
  c: C,
  h: C,
  cpp: CPP,
  'c++': CPP,
  cc: CPP,
  hpp: CPP,
  go: GO,
  golang: GO,
  rust: RUST,
  rs: RUST,
  java: JAVA,
  kotlin: JAVA,
  kt: JAVA,
  sql: SQL,
  html: XML,
  xml: XML,
  svg: XML,
  xhtml: XML,
};

// The grammar for a fence's language word, or none for unknown languages and the words that ask
// for no highlighting.
export function knownLanguage(language: string | null | undefined): string | null {
  const word = (language ?? '').trim().toLowerCase();
  return Object.hasOwn(GRAMMARS, word) ? word : null;
}

function push(tokens: Token[], kind: TokenKind | null, text: string) {
  if (text === '') return;
  const last = tokens[tokens.length - 1];
  if (last && last.kind === kind) last.text += text;
  else tokens.push({ kind, text });
}

const NUMBER = /^(?:0[xX][0-9a-fA-F_]+|0[bB][01_]+|(?:\d[\d_]*)?\.?\d[\d_]*(?:[eE][+-]?\d+)?)/;
const WORD = /^[A-Za-z_$][\w$]*/;

function stringEnd(code: string, start: number, quote: string, shell: boolean): number {
  let i = start + quote.length;
  while (i < code.length) {
    if (code.startsWith(quote, i)) return i + quote.length;
    // Single-quoted shell strings have no escapes.
    if (code[i] === '\\' && !(shell && quote === "'")) i += 2;
    else if (code[i] === '\n' && quote.length === 1 && quote !== '`' && !shell) return i;
    else i += 1;
  }
  return code.length;
}

function tokenizeWith(code: string, grammar: Grammar): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  let lineStart = true;
  while (i < code.length) {
    const rest = code.slice(i, i + 3);
    const ch = code[i] as string;
    const block = grammar.blockComments.find(([open]) => code.startsWith(open, i));
    if (block) {
      const close = code.indexOf(block[1], i + block[0].length);
      const end = close < 0 ? code.length : close + block[1].length;
      push(tokens, 'comment', code.slice(i, end));
      i = end;
      continue;
    }
    // "#" starts a comment only at a word boundary: "a#b" in a shell word is not one.
    const line = grammar.lineComments.find((open) => code.startsWith(open, i) && (open !== '#' || i === 0 || /\s/.test(code[i - 1] as string)));
    if (line && !(grammar.metaPrefix === '#' && lineStart)) {
      const newline = code.indexOf('\n', i);
      const end = newline < 0 ? code.length : newline;
      push(tokens, 'comment', code.slice(i, end));
      i = end;
      continue;
    }
    if (grammar.metaPrefix && ch === grammar.metaPrefix && (grammar.metaPrefix === '@' || lineStart)) {
      const match = /^[@#][\w.!-]*/.exec(code.slice(i));
      if (match && match[0].length > 1) {
        const end = grammar.metaPrefix === '#' ? (code.indexOf('\n', i) + 1 || code.length + 1) - 1 : i + match[0].length;
        push(tokens, 'meta', code.slice(i, end));
        i = end;
        lineStart = false;
        continue;
      }
    }
    const triple = grammar.tripleQuotes && (rest === '"""' || rest === "'''") ? rest : null;
    const quote = triple ?? grammar.quotes.find((q) => q === ch);
    if (quote) {
      const end = stringEnd(code, i, quote, !!grammar.shellVariables);
      const text = code.slice(i, end);
      const isKey = grammar.keysBeforeColon && /^\s*:/.test(code.slice(end, end + 40));
      push(tokens, isKey ? 'attr' : 'string', text);
      i = end;
      lineStart = false;
      continue;
    }
    if (grammar.shellVariables && ch === '$') {
      const match = /^\$(?:\{[^}\n]*\}|[A-Za-z_][\w]*|[0-9@#?*!$-])/.exec(code.slice(i));
      if (match) {
        push(tokens, 'variable', match[0]);
        i += match[0].length;
        lineStart = false;
        continue;
      }
    }
    const previous = i > 0 ? (code[i - 1] as string) : '';
    if (/[0-9.]/.test(ch) && !/[\w$]/.test(previous)) {
      const match = NUMBER.exec(code.slice(i));
      if (match && match[0] !== '.' && /\d/.test(match[0])) {
        push(tokens, 'number', match[0]);
        i += match[0].length;
        lineStart = false;
        continue;
      }
    }
    const word = WORD.exec(code.slice(i));
    if (word) {
      const text = word[0];
      const lookup = grammar.caseInsensitive ? text.toLowerCase() : text;
      const after = code.slice(i + text.length, i + text.length + 40);
      let kind: TokenKind | null = null;
      if (grammar.keysBeforeColon && /^\s*:(?!:)/.test(after) && (grammar !== CSS || lineIsDeclaration(code, i))) kind = 'attr';
      else if (grammar.keywords.has(lookup)) kind = 'keyword';
      else if (grammar.literals.has(lookup)) kind = 'literal';
      else if (grammar.builtIns.has(lookup)) kind = 'built_in';
      push(tokens, kind, text);
      i += text.length;
      lineStart = false;
      continue;
    }
    if (ch === '\n') lineStart = true;
    else if (!/\s/.test(ch)) lineStart = false;
    push(tokens, null, ch);
    i += 1;
  }
  return tokens;
}

// In CSS a word before ":" is a property only inside a rule, not a pseudo-class of a selector.
function lineIsDeclaration(code: string, index: number): boolean {
  const open = code.lastIndexOf('{', index);
  const close = code.lastIndexOf('}', index);
  return open > close;
}

function tokenizeMarkup(code: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < code.length) {
    if (code.startsWith('<!--', i)) {
      const close = code.indexOf('-->', i + 4);
      const end = close < 0 ? code.length : close + 3;
      push(tokens, 'comment', code.slice(i, end));
      i = end;
      continue;
    }
    const tag = /^<\/?[A-Za-z][\w:.-]*|^<[!?][\w-]*/.exec(code.slice(i));
    if (tag) {
      const open = tag[0].startsWith('</') ? 2 : 1;
      push(tokens, 'tag', tag[0].slice(0, open));
      push(tokens, tag[0][1] === '!' || tag[0][1] === '?' ? 'meta' : 'name', tag[0].slice(open));
      i += tag[0].length;
      // Attributes up to the closing bracket.
      while (i < code.length && code[i] !== '>') {
        const rest = code.slice(i);
        const attr = /^[A-Za-z_:][\w:.-]*/.exec(rest);
        const value = /^(?:"[^"]*"|'[^']*')/.exec(rest);
        if (attr) {
          push(tokens, 'attr', attr[0]);
          i += attr[0].length;
        } else if (value) {
          push(tokens, 'string', value[0]);
          i += value[0].length;
        } else if (code.startsWith('/>', i)) {
          break;
        } else {
          push(tokens, null, code[i] as string);
          i += 1;
        }
      }
      const close = code.startsWith('/>', i) ? '/>' : code[i] === '>' ? '>' : '';
      push(tokens, 'tag', close);
      i += close.length;
      continue;
    }
    push(tokens, null, code[i] as string);
    i += 1;
  }
  return tokens;
}

// The tokens of the code in the given language, or null when the language is not known (the code
// then stays plain).
export function highlight(code: string, language: string | null | undefined): Token[] | null {
  const known = knownLanguage(language);
  if (!known) return null;
  const grammar = GRAMMARS[known] as Grammar | typeof XML;
  return grammar === XML ? tokenizeMarkup(code) : tokenizeWith(code, grammar);
}
