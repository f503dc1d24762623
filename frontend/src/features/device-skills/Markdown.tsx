// Renders the Markdown tree as React elements. Every text is a text node, so HTML in a skill's
// document shows as written; links open outside the application through the checked opener.

import type { MouseEvent, ReactNode } from 'react';
import { openExternal } from '../../bridge';
import { highlight } from './highlight';
import { parseBlocks, type Block, type Inline } from './markdown';

// A code block: coloured when its language is known, plain otherwise.
function CodeBlock({ code, language }: { code: string; language: string | null }) {
  const tokens = highlight(code, language);
  const languageClass = language ? `language-${language}` : undefined;
  if (!tokens) return <code className={languageClass}>{code}</code>;
  return (
    <code className={`hljs ${languageClass ?? ''}`.trim()}>
      {tokens.map((token, index) =>
        token.kind ? (
          <span key={index} className={`hljs-${token.kind}`}>
            {token.text}
          </span>
        ) : (
          token.text
        ),
      )}
    </code>
  );
}

function openLink(event: MouseEvent<HTMLAnchorElement>, href: string) {
  event.preventDefault();
  if (/^(https?|mailto):/i.test(href)) void openExternal(href).catch(() => undefined);
}

function renderInline(nodes: Inline[], keyPrefix: string): ReactNode[] {
  return nodes.map((node, index) => {
    const key = `${keyPrefix}${index}`;
    switch (node.type) {
      case 'text':
        return node.text;
      case 'code':
        return <code key={key}>{node.text}</code>;
      case 'em':
        return <em key={key}>{renderInline(node.children, `${key}.`)}</em>;
      case 'strong':
        return <strong key={key}>{renderInline(node.children, `${key}.`)}</strong>;
      case 'break':
        return <br key={key} />;
      case 'image':
        return <img key={key} src={node.src || undefined} alt={node.alt} />;
      case 'link':
        return (
          <a key={key} href={node.href || undefined} target="_blank" rel="noreferrer noopener" onClick={(event) => openLink(event, node.href)}>
            {renderInline(node.children, `${key}.`)}
          </a>
        );
    }
    return null;
  });
}

function renderBlocks(blocks: Block[], keyPrefix = ''): ReactNode[] {
  return blocks.map((block, index) => {
    const key = `${keyPrefix}${index}`;
    switch (block.type) {
      case 'heading': {
        const Tag = `h${block.level}` as 'h1';
        return <Tag key={key}>{renderInline(block.children, `${key}.`)}</Tag>;
      }
      case 'paragraph':
        return <p key={key}>{renderInline(block.children, `${key}.`)}</p>;
      case 'code':
        return (
          <pre key={key}>
            <CodeBlock code={block.text} language={block.language} />
          </pre>
        );
      case 'quote':
        return <blockquote key={key}>{renderBlocks(block.children, `${key}.`)}</blockquote>;
      case 'rule':
        return <hr key={key} />;
      case 'list': {
        const items = block.items.map((item, itemIndex) => <li key={itemIndex}>{renderBlocks(item, `${key}.${itemIndex}.`)}</li>);
        return block.ordered ? (
          <ol key={key} start={block.start === 1 ? undefined : block.start}>
            {items}
          </ol>
        ) : (
          <ul key={key}>{items}</ul>
        );
      }
    }
    return null;
  });
}

export function Markdown({ source }: { source: string }) {
  return <div className="skill-markdown">{renderBlocks(parseBlocks(source))}</div>;
}
