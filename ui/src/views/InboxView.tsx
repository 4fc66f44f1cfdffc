import { useEffect, useMemo, useRef, useState } from 'react';
import { ViewHeader } from '../components/ViewHeader';
import { inboxTexts } from '../texts/inbox';
import type { AgentJob, AppSettings, ConversationMessage, RuntimeStatus } from '../lib/types';
import { Composer } from './inbox/Composer';
import { ContextSheet } from './inbox/ContextSheet';
import { HistoryColumn } from './inbox/HistoryColumn';
import { MessageList } from './inbox/MessageList';
import { useInbox } from './inbox/useInbox';

export interface InboxViewProps {
  settings: AppSettings;
  status: RuntimeStatus;
  paused: boolean;
  jobs: AgentJob[];
}

const NO_MESSAGES: ConversationMessage[] = [];
// Within this distance of the end counts as "at the end".
const END_SLACK_PX = 8;

/** Conversations with the assistant, and the place to start Codex tasks. */
export function InboxView({ settings, status, paused, jobs }: InboxViewProps) {
  const inbox = useInbox(settings, paused, jobs);
  const [contextOpen, setContextOpen] = useState(false);
  const contextButton = useRef<HTMLButtonElement>(null);
  const runningJobs = useMemo(() => jobs.filter((job) => job.status === 'running'), [jobs]);

  // The newest message, and whatever follows it, stays in sight as the conversation grows or another
  // one opens. Rows are measured as they come into view, so the end moves a few times before it
  // settles: while the reader is at the end, it is followed.
  const scroller = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  // Where the view last put the scroll position itself: a scroll event there is not the reader's.
  const placedAt = useRef(-1);
  const messages = inbox.current?.messages ?? NO_MESSAGES;
  const newest = messages.at(-1);
  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    element.scrollTop = element.scrollHeight;
    placedAt.current = element.scrollTop;
    atEnd.current = true;
  }, [inbox.current?.id, messages.length, newest?.content, inbox.sending, inbox.suggestion, runningJobs.length]);
  useEffect(() => {
    const element = scroller.current;
    const content = element?.firstElementChild;
    if (!element || !content) return;
    const follow = new ResizeObserver(() => {
      if (!atEnd.current) return;
      element.scrollTop = element.scrollHeight;
      placedAt.current = element.scrollTop;
    });
    follow.observe(content);
    return () => follow.disconnect();
  }, []);

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader
        title={inboxTexts.title}
        eyebrow={inbox.mode === 'codex' ? inboxTexts.eyebrowCodex : inboxTexts.eyebrowChat}
        status={status}
        paused={paused}
        onContext={() => setContextOpen(true)}
        contextButtonRef={contextButton}
      />
      <div className="relative min-h-0 flex-1">
        <HistoryColumn
          conversations={inbox.conversations}
          current={inbox.current}
          search={inbox.search}
          onSearch={inbox.setSearch}
          onChoose={inbox.choose}
          onNew={inbox.startNew}
          onRename={inbox.rename}
          onDelete={inbox.remove}
        />
        <div
          ref={scroller}
          data-testid="inbox-messages"
          onScroll={(event) => {
            const element = event.currentTarget;
            if (Math.abs(element.scrollTop - placedAt.current) < 1) return;
            atEnd.current = element.scrollTop + element.clientHeight >= element.scrollHeight - END_SLACK_PX;
          }}
          className="absolute inset-0 overflow-y-auto wide:left-[205px]"
        >
          <MessageList
            scroller={scroller}
            messages={messages}
            sending={inbox.sending}
            mode={inbox.mode}
            suggestion={inbox.suggestion}
            accepting={inbox.accepting}
            onAccept={inbox.acceptSuggestion}
            onDismiss={inbox.dismissSuggestion}
            runningJobs={runningJobs}
          />
        </div>
        <Composer
          mode={inbox.mode}
          onMode={inbox.setMode}
          roots={settings.workspaceRoots}
          workspace={inbox.workspace}
          onWorkspace={inbox.setChosenWorkspace}
          quickActions={settings.quickActions}
          onChip={inbox.applyChip}
          input={inbox.input}
          onInput={inbox.setInput}
          sending={inbox.sending}
          paused={paused}
          onSend={inbox.send}
          full={inbox.full}
          onNew={inbox.startNew}
        />
      </div>
      <ContextSheet
        open={contextOpen}
        onOpenChange={setContextOpen}
        settings={settings}
        status={status}
        jobs={jobs}
        opener={contextButton}
      />
    </div>
  );
}
