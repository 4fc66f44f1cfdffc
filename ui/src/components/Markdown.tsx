import { Children, cloneElement, isValidElement, type ComponentProps, type ReactElement } from 'react';
import type { Element, ElementContent } from 'hast';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';

// Only these open, and only in the system's browser: the program opens new-window links itself.
const OPENABLE = /^(https?:|mailto:|tel:)/i;

function Link({ href, children, node: _node, ...props }: ComponentProps<'a'> & { node?: unknown }) {
  if (href?.startsWith('#')) return <a href={href} {...props}>{children}</a>;
  if (href && OPENABLE.test(href)) {
    return (
      <a href={href} target="_blank" rel="noreferrer noopener" {...props}>
        {children}
      </a>
    );
  }
  // Anything else would navigate the window away from the interface: show the text only.
  return <span>{children}</span>;
}

/** The words of a list item, without those of the lists nested in it. */
function ownText(nodes: ElementContent[]): string {
  return nodes
    .map((node) => {
      if (node.type === 'text') return node.value;
      if (node.type !== 'element' || node.tagName === 'ul' || node.tagName === 'ol') return '';
      return ownText(node.children);
    })
    .join('')
    .replace(/\s+/g, ' ')
    .trim();
}

// A task's check box is named by its task, so that a screen reader says more than "checkbox".
function ListItem({ children, node, ...props }: ComponentProps<'li'> & { node?: Element }) {
  if (!node || !String(props.className ?? '').includes('task-list-item')) return <li {...props}>{children}</li>;
  const label = ownText(node.children);
  return (
    <li {...props}>
      {Children.map(children, (child) =>
        isValidElement(child) && child.type === 'input'
          ? cloneElement(child as ReactElement<ComponentProps<'input'>>, { 'aria-label': label })
          : child,
      )}
    </li>
  );
}

function allowOpenable(url: string): string {
  return OPENABLE.test(url) || url.startsWith('#') ? url : '';
}

/** Markdown with GitHub extensions; raw HTML stays text. */
export function Markdown({ children, className }: { children: string; className?: string }) {
  return (
    <div className={className}>
      <ReactMarkdown
        remarkPlugins={[remarkGfm]}
        urlTransform={allowOpenable}
        components={{ a: Link, li: ListItem }}
      >
        {children}
      </ReactMarkdown>
    </div>
  );
}
