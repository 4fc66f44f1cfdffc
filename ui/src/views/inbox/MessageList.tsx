import { memo, type RefObject } from 'react';
import { BrainIcon } from '@phosphor-icons/react/dist/csr/Brain';
import { CommandIcon } from '@phosphor-icons/react/dist/csr/Command';
import { FloppyDiskIcon } from '@phosphor-icons/react/dist/csr/FloppyDisk';
import { BrandMark } from '../../components/BrandMark';
import { VirtualList } from '../../components/VirtualList';
import { Badge } from '../../components/ui/badge';
import { Button } from '../../components/ui/button';
import { statusBadge } from '../../lib/links';
import type { AgentJob, ConversationMessage, MemorySuggestion } from '../../lib/types';
import { cn } from '../../lib/utils';
import { inboxTexts } from '../../texts/inbox';
import type { InboxMode } from './conversations';

function StatusBadge({ status }: { status: string }) {
  const { variant, text } = statusBadge(status);
  return (
    <Badge variant={variant} className="h-4 px-1.5 font-mono text-[9px]">
      {text}
    </Badge>
  );
}

const MessageRow = memo(function MessageRow({ message, working }: { message: ConversationMessage; working: boolean }) {
  const fromAssistant = message.role !== 'user';
  return (
    <div className="grid grid-cols-[32px_minmax(0,1fr)] gap-2.5">
      {fromAssistant ? (
        <BrandMark className={cn('size-7 rounded-md', working && 'is-working')} />
      ) : (
        <span
          aria-hidden="true"
          className="flex size-7 items-center justify-center rounded-md border bg-secondary font-mono text-[8px] font-bold text-secondary-foreground"
        >
          {inboxTexts.userName}
        </span>
      )}
      <div className="min-w-0">
        <p className="flex h-5 items-center gap-2 text-[11px] font-semibold">
          {fromAssistant ? inboxTexts.assistantName : inboxTexts.userName}
          {fromAssistant && message.status !== 'completed' && <StatusBadge status={message.status} />}
        </p>
        <p
          data-selectable
          className={cn(
            'mt-0.5 text-[13px] leading-relaxed break-words whitespace-pre-wrap',
            fromAssistant ? 'text-foreground/75' : 'text-foreground',
          )}
        >
          {message.content}
        </p>
      </div>
    </div>
  );
});

function SuggestionCard({
  suggestion,
  accepting,
  onAccept,
  onDismiss,
}: {
  suggestion: MemorySuggestion;
  accepting: boolean;
  onAccept: () => void;
  onDismiss: () => void;
}) {
  return (
    <section
      aria-label={inboxTexts.suggestedMemory}
      className="flex flex-col gap-2.5 rounded-xl border border-primary/30 bg-primary/5 p-3.5"
    >
      <h2 className="flex items-center gap-2 font-heading text-[13px] font-semibold">
        <BrainIcon className="size-4 text-primary" />
        {inboxTexts.suggestedMemory}
      </h2>
      <p className="text-[12px] text-muted-foreground">{suggestion.summary}</p>
      <pre className="max-h-36 overflow-y-auto rounded-lg border bg-background/60 p-2.5 font-mono text-[11px] whitespace-pre-wrap">
        {suggestion.proposedMarkdown}
      </pre>
      <div className="flex gap-2">
        <Button size="sm" onClick={onAccept} disabled={accepting}>
          <FloppyDiskIcon />
          {inboxTexts.accept}
        </Button>
        <Button size="sm" variant="ghost" onClick={onDismiss}>
          {inboxTexts.dismiss}
        </Button>
      </div>
    </section>
  );
}

export interface MessageListProps {
  /** The element that scrolls the list. */
  scroller: RefObject<HTMLDivElement | null>;
  messages: ConversationMessage[];
  sending: boolean;
  mode: InboxMode;
  suggestion?: MemorySuggestion;
  accepting: boolean;
  onAccept: () => void;
  onDismiss: () => void;
  runningJobs: AgentJob[];
}

// Room a message takes before it has been measured: the name line and two lines of text.
const ESTIMATED_ROW_PX = 76;
// Matches the list's gap-5.
const ROW_GAP_PX = 20;

/** The open conversation. Only the messages in and near the view are in the page. */
export const MessageList = memo(function MessageList({
  scroller,
  messages,
  sending,
  mode,
  suggestion,
  accepting,
  onAccept,
  onDismiss,
  runningJobs,
}: MessageListProps) {
  return (
    <div className="mx-auto flex w-[calc(100%-24px)] flex-col gap-5 pt-6 pb-[160px] sm:w-[min(760px,calc(100%-42px))]">
      <p className="text-center font-mono text-[8px] font-bold tracking-[0.13em] text-muted-foreground uppercase">
        {inboxTexts.today}
      </p>
      <VirtualList
        as="ol"
        scroller={scroller}
        count={messages.length}
        keyOf={(index) => messages[index].id}
        estimatedRowPx={ESTIMATED_ROW_PX}
        gapPx={ROW_GAP_PX}
        overscan={4}
        renderRow={(index) => <MessageRow message={messages[index]} working={sending} />}
      />
      {sending && (
        <div role="status" className="flex items-center gap-2.5 pl-[42px]">
          <span className="thinking" aria-hidden="true">
            <span />
            <span />
            <span />
          </span>
          <span className="font-mono text-[9px] font-bold tracking-[0.13em] text-muted-foreground uppercase">
            {mode === 'codex' ? inboxTexts.startingCodex : inboxTexts.ollamaThinking}
          </span>
        </div>
      )}
      {suggestion && (
        <SuggestionCard suggestion={suggestion} accepting={accepting} onAccept={onAccept} onDismiss={onDismiss} />
      )}
      {runningJobs.map((job) => (
        <div key={job.id} className="flex items-center gap-2.5 rounded-xl border bg-card/60 px-3 py-2.5">
          <CommandIcon className="size-4 shrink-0 text-primary" />
          <div className="min-w-0 flex-1">
            <p className="text-[11px] font-semibold">{inboxTexts.codexWorking}</p>
            <p className="truncate text-[12px] text-muted-foreground">{job.prompt}</p>
          </div>
          <StatusBadge status={job.status} />
        </div>
      ))}
    </div>
  );
});
