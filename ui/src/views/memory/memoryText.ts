// Pure helpers of the memory editor: counts, outline, formatting and the blank template.

/** The relay keeps at most this many UTF-8 bytes of memory. */
export const MEMORY_BYTE_LIMIT = 16000;

const encoder = new TextEncoder();

export function utf8Bytes(text: string): number {
  return encoder.encode(text).length;
}

export function countWords(text: string): number {
  return text.split(/\s+/).filter(Boolean).length;
}

export interface OutlineEntry {
  level: number;
  label: string;
  line: number;
}

const HEADING = /^(#{1,6})\s+(\S.*)$/;

/** Every Markdown heading line ("#" to "######", white space, text) with its level and line index. */
export function outlineOf(text: string): OutlineEntry[] {
  const entries: OutlineEntry[] = [];
  text.split('\n').forEach((line, index) => {
    const match = HEADING.exec(line);
    if (match) entries.push({ level: match[1].length, label: match[2], line: index });
  });
  return entries;
}

/** Where a line starts in the text: the lengths of the lines before it, each with its line break. */
export function lineStart(text: string, line: number): number {
  return text
    .split('\n')
    .slice(0, line)
    .reduce((offset, before) => offset + before.length + 1, 0);
}

export interface Formatting {
  prefix: string;
  suffix: string;
  placeholder: string;
}

export const formattings = {
  bold: { prefix: '**', suffix: '**', placeholder: 'bold text' },
  italic: { prefix: '*', suffix: '*', placeholder: 'italic text' },
  link: { prefix: '[[', suffix: ']]', placeholder: 'linked note' },
  task: { prefix: '- [ ] ', suffix: '', placeholder: 'task' },
} as const satisfies Record<string, Formatting>;

export interface Wrapped {
  text: string;
  /** The inner text's range in the new text, to select it afterwards. */
  selectionStart: number;
  selectionEnd: number;
}

/** Wraps the selection (or, with nothing selected, the placeholder) in the prefix and suffix. */
export function wrapSelection(text: string, start: number, end: number, { prefix, suffix, placeholder }: Formatting): Wrapped {
  const inner = start === end ? placeholder : text.slice(start, end);
  const selectionStart = start + prefix.length;
  return {
    text: text.slice(0, start) + prefix + inner + suffix + text.slice(end),
    selectionStart,
    selectionEnd: selectionStart + inner.length,
  };
}

export const MEMORY_TEMPLATE = [
  '# Memory',
  '## Identity',
  '## Preferences',
  '## Ongoing work',
  '## Durable facts',
  '## Instructions',
]
  .map((line) => `${line}\n`)
  .join('\n');

/** Whether the editor text may be sent: changed, not blank and within the byte budget. */
export function canSave(editor: string, saved: string, saving: boolean): boolean {
  return !saving && editor !== saved && editor.trim() !== '' && utf8Bytes(editor) <= MEMORY_BYTE_LIMIT;
}
