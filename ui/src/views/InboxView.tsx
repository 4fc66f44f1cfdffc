import { useEffect, useRef, useState } from 'react';
import { ViewHeader } from '../components/ViewHeader';
import { inboxTexts } from '../texts/inbox';
import type { AgentJob, AppSettings, RuntimeStatus } from '../lib/types';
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

/** Conversations with the assistant, and the place to start Codex tasks. */
export function InboxView({ settings, status, paused, jobs }: InboxViewProps) {
  const inbox = useInbox(settings, paused, jobs);
  const [contextOpen, setContextOpen] = useState(false);
  const runningJobs = jobs.filter((job) => job.status === 'running');

  // The newest message, and whatever follows it, stays in sight as the conversation grows or another
  // one opens.
  const scroller = useRef<HTMLDivElement>(null);
  const messages = inbox.current?.messages ?? [];
  const newest = messages.at(-1);
  useEffect(() => {
    const element = scroller.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [inbox.current?.id, messages.length, newest?.content, inbox.sending, inbox.suggestion, runningJobs.length]);

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader
        title={inboxTexts.title}
        eyebrow={inbox.mode === 'codex' ? inboxTexts.eyebrowCodex : inboxTexts.eyebrowChat}
        status={status}
        paused={paused}
        onContext={() => setContextOpen(true)}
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
        <div ref={scroller} data-testid="inbox-messages" className="absolute inset-0 overflow-y-auto wide:left-[205px]">
          <MessageList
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
      />
    </div>
  );
}
