// Syntax highlighting for the code in skill documents: highlight.js grammars (through lowlight,
// which gives a tree instead of an HTML string) for the languages skill documents use. Every
// piece of code becomes a text node inside "hljs-" spans, so code can never turn into markup.

import type { ReactNode } from 'react';
import { createLowlight } from 'lowlight';
import bash from 'highlight.js/lib/languages/bash';
import c from 'highlight.js/lib/languages/c';
import cpp from 'highlight.js/lib/languages/cpp';
import css from 'highlight.js/lib/languages/css';
import go from 'highlight.js/lib/languages/go';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import kotlin from 'highlight.js/lib/languages/kotlin';
import python from 'highlight.js/lib/languages/python';
import rust from 'highlight.js/lib/languages/rust';
import scss from 'highlight.js/lib/languages/scss';
import shell from 'highlight.js/lib/languages/shell';
import sql from 'highlight.js/lib/languages/sql';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';

const lowlight = createLowlight({ bash, c, cpp, css, go, java, javascript, json, kotlin, python, rust, scss, shell, sql, typescript, xml, yaml });

// The nodes of lowlight's tree that the renderer meets.
interface HighlightNode {
  type: string;
  value?: string;
  properties?: { className?: unknown };
  children?: HighlightNode[];
}

// The grammar name for a fence's language word (names and their usual aliases, any letter case),
// or none for unknown languages and the words that ask for no highlighting.
export function knownLanguage(language: string | null | undefined): string | null {
  const word = (language ?? '').trim().toLowerCase();
  return word !== '' && lowlight.registered(word) ? word : null;
}

function renderNodes(nodes: HighlightNode[] | undefined): ReactNode[] {
  return (nodes ?? []).map((node, index) => {
    if (node.type === 'text') return node.value ?? '';
    const className = node.properties?.className;
    return (
      <span key={index} className={Array.isArray(className) ? className.join(' ') : undefined}>
        {renderNodes(node.children)}
      </span>
    );
  });
}

// Longer code stays plain: the grammars take seconds over a megabyte, and tens of thousands of
// coloured spans cost the page as much again.
export const MAX_HIGHLIGHTED_CODE = 64 * 1024;

// The highlighted code in the given language, or null when the language is not known or the code
// is too long (the code then stays plain).
export function highlight(code: string, language: string | null | undefined): ReactNode[] | null {
  const known = knownLanguage(language);
  if (!known || code.length > MAX_HIGHLIGHTED_CODE) return null;
  return renderNodes(lowlight.highlight(known, code).children as HighlightNode[]);
}
