import { describe, expect, it } from 'vitest';
import { canSave, countWords, formattings, lineStart, MEMORY_TEMPLATE, outlineOf, utf8Bytes, wrapSelection } from './memoryText';

describe('memory text helpers', () => {
  it('finds headings of levels one to six only, followed by white space and text', () => {
    const text = ['# Memory', 'text', '##No space', '###### Six', '####### Seven', '#    ', '##\tTabbed', '  # Indented'].join('\n');
    expect(outlineOf(text)).toEqual([
      { level: 1, label: 'Memory', line: 0 },
      { level: 6, label: 'Six', line: 3 },
      { level: 2, label: 'Tabbed', line: 6 },
    ]);
  });

  it.each([
    ['', 0],
    ['  \n\t ', 0],
    ['one', 1],
    [' one  two\n\nthree ', 3],
  ])('counts the words of %j as %i', (text, words) => {
    expect(countWords(text)).toBe(words);
  });

  it.each([
    ['abc', 3],
    ['é', 2],
    ['€', 3],
    ['🙂', 4],
  ])('counts %j as %i UTF-8 bytes', (text, bytes) => {
    expect(utf8Bytes(text)).toBe(bytes);
  });

  it('puts a line start after every earlier line and its break', () => {
    expect([0, 1, 2, 3].map((line) => lineStart('ab\n\ncd\ne', line))).toEqual([0, 3, 4, 7]);
  });

  it.each([
    ['bold around a selection', 'say hi now', 4, 6, formattings.bold, 'say **hi** now', 'hi'],
    ['italic with nothing selected', 'ab', 1, 1, formattings.italic, 'a*italic text*b', 'italic text'],
    ['a note link at the end', 'see ', 4, 4, formattings.link, 'see [[linked note]]', 'linked note'],
    ['a task without suffix', 'buy milk', 0, 8, formattings.task, '- [ ] buy milk', 'buy milk'],
  ])('wraps %s and selects the inner text', (_name, text, start, end, formatting, result, inner) => {
    const wrapped = wrapSelection(text, start, end, formatting);
    expect(wrapped.text).toBe(result);
    expect(wrapped.text.slice(wrapped.selectionStart, wrapped.selectionEnd)).toBe(inner);
  });

  it('writes the template with a blank line between headings', () => {
    expect(MEMORY_TEMPLATE).toBe(
      '# Memory\n\n## Identity\n\n## Preferences\n\n## Ongoing work\n\n## Durable facts\n\n## Instructions\n',
    );
  });

  it.each([
    ['a changed text', 'new', 'old', false, true],
    ['while saving', 'new', 'old', true, false],
    ['the saved text', 'same', 'same', false, false],
    ['only white space', ' \n\t', '', false, false],
    ['exactly 16000 bytes', 'é'.repeat(8000), '', false, true],
    ['16001 bytes of few characters', '€'.repeat(5333) + 'ab', '', false, false],
  ])('decides whether %s may be saved', (_name, editor, saved, saving, allowed) => {
    expect(canSave(editor, saved, saving)).toBe(allowed);
  });
});
