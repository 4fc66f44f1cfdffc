import { useMemo, useRef, useState } from 'react';
import { FloppyDiskIcon } from '@phosphor-icons/react/dist/csr/FloppyDisk';
import { SidebarSimpleIcon } from '@phosphor-icons/react/dist/csr/SidebarSimple';
import { Markdown } from '../../components/Markdown';
import { Button } from '../../components/ui/button';
import { Card } from '../../components/ui/card';
import { FieldError } from '../../components/ui/field';
import { ListItemButton } from '../../components/ui/list-item-button';
import { Spinner } from '../../components/ui/spinner';
import { Textarea } from '../../components/ui/textarea';
import { memoryTexts } from '../../texts/memory';
import { onMac } from '../../lib/platform';
import { cn } from '../../lib/utils';
import {
  countWords,
  type Formatting,
  formattings,
  lineStart,
  MEMORY_TEMPLATE,
  type OutlineEntry,
  outlineOf,
  utf8Bytes,
  wrapSelection,
} from './memoryText';
import { downloadMarkdown } from './download';

type Mode = 'edit' | 'split' | 'preview';
const MODES: readonly Mode[] = ['edit', 'split', 'preview'];

const FORMAT_BUTTONS: ReadonlyArray<[string, Formatting]> = [
  [memoryTexts.bold, formattings.bold],
  [memoryTexts.italic, formattings.italic],
  [memoryTexts.link, formattings.link],
  [memoryTexts.task, formattings.task],
];

export interface MemoryEditorProps {
  text: string;
  onText: (text: string) => void;
  updatedAt: number;
  savable: boolean;
  saving: boolean;
  saveError: string;
  onSave: () => void;
}

/** The memory.md card: toolbar, outline, editor and preview, counts, and the save row. */
export function MemoryEditor({ text, onText, updatedAt, savable, saving, saveError, onSave }: MemoryEditorProps) {
  const [mode, setMode] = useState<Mode>('split');
  const [outlineShown, setOutlineShown] = useState(true);
  const field = useRef<HTMLTextAreaElement>(null);
  const outline = useMemo(() => outlineOf(text), [text]);
  const bytes = useMemo(() => utf8Bytes(text), [text]);
  const words = useMemo(() => countWords(text), [text]);

  function format(formatting: Formatting) {
    const editor = field.current;
    if (mode === 'preview' || !editor) return;
    const wrapped = wrapSelection(text, editor.selectionStart, editor.selectionEnd, formatting);
    onText(wrapped.text);
    requestAnimationFrame(() => {
      editor.focus();
      editor.setSelectionRange(wrapped.selectionStart, wrapped.selectionEnd);
    });
  }

  function goTo(entry: OutlineEntry) {
    if (mode === 'preview') {
      setMode('edit');
      return;
    }
    const editor = field.current;
    if (!editor) return;
    editor.focus();
    placeCaret(editor, lineStart(text, entry.line));
  }

  return (
    <Card className="gap-0 overflow-clip py-0" data-testid="memory-editor">
      <div className="flex min-h-11 flex-wrap items-center gap-1 border-b px-2 py-1">
        <Button
          variant={outlineShown ? 'secondary' : 'ghost'}
          size="icon-sm"
          aria-label={memoryTexts.toggleOutline}
          aria-pressed={outlineShown}
          onClick={() => setOutlineShown((shown) => !shown)}
        >
          <SidebarSimpleIcon />
        </Button>
        <span aria-hidden="true" className="mx-1 h-5 w-px bg-border" />
        {FORMAT_BUTTONS.map(([label, formatting]) => (
          <Button key={label} variant="ghost" size="sm" className="px-2 font-mono text-xs" onClick={() => format(formatting)}>
            {label}
          </Button>
        ))}
        <div role="group" className="ml-auto flex rounded-4xl bg-muted/50 p-0.5">
          {MODES.map((each) => (
            <Button
              key={each}
              variant={mode === each ? 'secondary' : 'ghost'}
              size="xs"
              aria-pressed={mode === each}
              onClick={() => setMode(each)}
            >
              {memoryTexts.modes[each]}
            </Button>
          ))}
        </div>
      </div>
      <div className="flex h-[max(480px,calc(100dvh-340px))] min-h-0">
        {outlineShown && (
          <nav
            aria-label={memoryTexts.outline}
            className="hidden w-48 shrink-0 overflow-y-auto border-r p-3 min-[760px]:block"
          >
            <p className="mb-2 font-mono text-[9px] font-bold tracking-[0.18em] text-muted-foreground uppercase">
              {memoryTexts.outline}
            </p>
            {outline.length === 0 ? (
              <p className="text-xs text-muted-foreground">{memoryTexts.noHeadings}</p>
            ) : (
              <ul className="flex flex-col">
                {outline.map((entry) => (
                  <li key={entry.line}>
                    <ListItemButton
                      variant="compact"
                      onClick={() => goTo(entry)}
                      style={{ paddingLeft: 8 * Math.min(entry.level, 4) }}
                    >
                      {entry.label}
                    </ListItemButton>
                  </li>
                ))}
              </ul>
            )}
          </nav>
        )}
        {mode !== 'preview' && (
          <Textarea
            variant="plain"
            ref={field}
            aria-label={memoryTexts.editorLabel}
            spellCheck
            value={text}
            onChange={(event) => onText(event.target.value)}
            className={cn(
              'flex-1 basis-0 p-5 font-mono text-xs leading-6',
              mode === 'split' && 'border-r',
            )}
          />
        )}
        {mode !== 'edit' && (
          <Markdown className="memory-preview min-w-0 flex-1 basis-0 overflow-y-auto p-5">{text}</Markdown>
        )}
      </div>
      <div className="flex items-center justify-between gap-3 border-t px-4 py-2 font-mono text-[9px] text-muted-foreground">
        <span data-testid="memory-counts">
          {bytes.toLocaleString()}
          {memoryTexts.budget} {words.toLocaleString()} {memoryTexts.words}
        </span>
        <span>
          {updatedAt === 0
            ? memoryTexts.encrypted
            : memoryTexts.loaded + new Date(updatedAt * 1000).toLocaleString()}
        </span>
      </div>
      {/* Pinned to the bottom of the view while the card runs past it: saving is always in reach. */}
      <div
        data-testid="memory-save-row"
        className="sticky bottom-0 z-10 flex flex-col gap-2 rounded-b-xl border-t bg-card px-4 py-3"
      >
        <FieldError>{saveError}</FieldError>
        <div className="flex flex-wrap items-center gap-2">
          <Button disabled={!savable} onClick={onSave}>
            {saving ? <Spinner /> : <FloppyDiskIcon />}
            {memoryTexts.save}
          </Button>
          <span className="text-xs text-muted-foreground">
            <kbd className="rounded border px-1 font-mono">{onMac() ? memoryTexts.saveKey : memoryTexts.saveKeyControl}</kbd> {memoryTexts.toSave}
          </span>
          <Button variant="outline" className="ml-auto" onClick={() => downloadMarkdown(text)}>
            {memoryTexts.exportFile}
          </Button>
          <Button variant="ghost" onClick={() => onText(MEMORY_TEMPLATE)}>
            {memoryTexts.resetTemplate}
          </Button>
        </div>
      </div>
    </Card>
  );
}

const MIRRORED_STYLES = [
  'paddingTop',
  'paddingRight',
  'paddingBottom',
  'paddingLeft',
  'fontFamily',
  'fontSize',
  'fontWeight',
  'lineHeight',
  'letterSpacing',
  'tabSize',
] as const;

/**
 * Puts the caret at `caret` and scrolls the field so that its line shows near the top: the field
 * does not scroll to a caret set by script on its own. The text before the caret is measured in a
 * hidden copy of the field, which keeps the field's own undo history intact.
 */
function placeCaret(field: HTMLTextAreaElement, caret: number) {
  const style = getComputedStyle(field);
  const mirror = document.createElement('div');
  for (const property of MIRRORED_STYLES) mirror.style[property] = style[property];
  Object.assign(mirror.style, {
    position: 'absolute',
    visibility: 'hidden',
    boxSizing: 'border-box',
    width: `${field.clientWidth}px`,
    whiteSpace: 'pre-wrap',
    overflowWrap: 'break-word',
  });
  mirror.textContent = `${field.value.slice(0, caret)}\u200b`;
  document.body.append(mirror);
  const lineBottom = mirror.scrollHeight;
  mirror.remove();
  field.setSelectionRange(caret, caret);
  field.scrollTop = Math.max(0, lineBottom - field.clientHeight / 3);
}
