import { useEffect, useLayoutEffect, useRef, type FormEvent, type ReactNode } from 'react';
import { ArrowRightIcon } from '@phosphor-icons/react/dist/csr/ArrowRight';
import { ChatCircleIcon } from '@phosphor-icons/react/dist/csr/ChatCircle';
import { CommandIcon } from '@phosphor-icons/react/dist/csr/Command';
import { PlayIcon } from '@phosphor-icons/react/dist/csr/Play';
import { PlusIcon } from '@phosphor-icons/react/dist/csr/Plus';
import { PathText } from '../../components/PathText';
import { Button } from '../../components/ui/button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select';
import { Spinner } from '../../components/ui/spinner';
import { Textarea } from '../../components/ui/textarea';
import { focusLost } from '../../lib/focus';
import type { QuickAction } from '../../lib/types';
import { inboxTexts } from '../../texts/inbox';
import type { InboxMode } from './conversations';

const MIN_INPUT_HEIGHT = 40;
const MAX_INPUT_HEIGHT = 140;

export interface ComposerProps {
  mode: InboxMode;
  onMode: (mode: InboxMode) => void;
  roots: string[];
  workspace: string;
  onWorkspace: (root: string) => void;
  quickActions: QuickAction[];
  onChip: (index: number) => void;
  input: string;
  onInput: (text: string) => void;
  sending: boolean;
  paused: boolean;
  onSend: () => void;
  /** The open conversation holds as many messages as the core keeps: nothing more can be added. */
  full: boolean;
  onNew: () => void;
}

export function Composer({
  mode,
  onMode,
  roots,
  workspace,
  onWorkspace,
  quickActions,
  onChip,
  input,
  onInput,
  sending,
  paused,
  onSend,
  full,
  onNew,
}: ComposerProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  // One line high at first, growing with the text up to the cap, then scrolling.
  useLayoutEffect(() => {
    const element = field.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(Math.max(element.scrollHeight, MIN_INPUT_HEIGHT), MAX_INPUT_HEIGHT)}px`;
  }, [input, full]);

  const codex = mode === 'codex';
  const placeholder = paused
    ? inboxTexts.placeholderPaused
    : codex
      ? inboxTexts.placeholderCodex
      : inboxTexts.placeholderChat;
  const blocked = !input.trim() || sending || paused || full || (codex && !workspace);

  // The send button turns disabled as the message goes: the focus stays in the field, ready for
  // the next message, rather than falling to the page.
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSend();
    field.current?.focus();
  };
  // A conversation that fills up takes the field away: the focus goes to the way on.
  const newChat = useRef<HTMLButtonElement>(null);
  const wasFull = useRef(full);
  useEffect(() => {
    if (full && !wasFull.current && focusLost()) newChat.current?.focus();
    wasFull.current = full;
  }, [full]);

  return (
    <div className="pointer-events-none absolute inset-x-0 bottom-0 bg-[linear-gradient(to_bottom,transparent,var(--background)_35%)] px-3 pt-3 pb-3 wide:left-[205px]">
      <div className="pointer-events-auto mx-auto flex max-w-[760px] flex-col gap-2">
        {quickActions.length > 0 && (
          <div role="group" aria-label={inboxTexts.quickActions} className="flex gap-1.5 overflow-x-auto pb-0.5 short:hidden">
            {quickActions.map((action, index) => (
              <Button key={`${index}:${action.id}`} type="button" variant="outline" size="sm" onClick={() => onChip(index)}>
                {action.label}
              </Button>
            ))}
          </div>
        )}
        <form
          onSubmit={submit}
          className="flex flex-col gap-1.5 rounded-2xl border border-primary/25 bg-card p-2 shadow-lg"
        >
          <div className="flex items-center gap-1">
            <ModeButton active={!codex} onClick={() => onMode('chat')} icon={<ChatCircleIcon />}>
              {inboxTexts.modeChat}
            </ModeButton>
            <ModeButton active={codex} onClick={() => onMode('codex')} icon={<CommandIcon />}>
              {inboxTexts.modeCodex}
            </ModeButton>
            {codex && (
              <Select value={workspace} onValueChange={onWorkspace}>
                <SelectTrigger
                  aria-label={inboxTexts.workspace}
                  className="ml-auto h-7 max-w-[260px] min-w-0 border-0 bg-transparent px-2 font-mono text-[11px] data-[size=default]:h-7"
                >
                  <SelectValue placeholder={inboxTexts.chooseWorkspace} />
                </SelectTrigger>
                <SelectContent>
                  {roots.map((root, index) =>
                    // An empty root cannot be an item of the list; it is no usable workspace anyway.
                    root ? (
                      <SelectItem key={`${index}:${root}`} value={root} className="font-mono text-[12px]">
                        <PathText path={root} />
                      </SelectItem>
                    ) : null,
                  )}
                </SelectContent>
              </Select>
            )}
          </div>
          <div className="flex items-end gap-2">
            {full ? (
              // Nothing more can be kept here: the field gives way to the reason and the way on.
              <div role="status" className="flex min-h-10 flex-1 items-center gap-3 px-2 text-[13px]">
                <p className="flex-1">{inboxTexts.conversationFull}</p>
                <Button ref={newChat} type="button" size="xs" onClick={onNew}>
                  <PlusIcon />
                  {inboxTexts.newChat}
                </Button>
              </div>
            ) : (
              <Textarea
                variant="plain"
                ref={field}
                rows={1}
                value={input}
                onChange={(event) => onInput(event.target.value)}
                placeholder={placeholder}
                aria-label={inboxTexts.message}
                disabled={paused}
                className="min-h-10 flex-1 rounded-lg px-2 py-2.5 text-[13px] leading-5"
              />
            )}
            <Button
              type="submit"
              size="icon"
              aria-label={codex ? inboxTexts.startCodexTask : inboxTexts.sendMessage}
              disabled={blocked}
            >
              {sending ? <Spinner /> : codex ? <PlayIcon weight="fill" /> : <ArrowRightIcon weight="bold" />}
            </Button>
          </div>
        </form>
      </div>
    </div>
  );
}

function ModeButton({
  active,
  onClick,
  icon,
  children,
}: {
  active: boolean;
  onClick: () => void;
  icon: ReactNode;
  children: ReactNode;
}) {
  return (
    <Button
      type="button"
      size="xs"
      variant={active ? 'secondary' : 'ghost'}
      aria-pressed={active}
      onClick={onClick}
    >
      {icon}
      {children}
    </Button>
  );
}
