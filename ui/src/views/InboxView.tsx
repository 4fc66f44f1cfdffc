import { ViewHeader } from '../components/ViewHeader';
import { inboxTexts } from '../texts/inbox';
import type { AgentJob, AppSettings, RuntimeStatus } from '../lib/types';

export interface InboxViewProps {
  settings: AppSettings;
  status: RuntimeStatus;
  paused: boolean;
  jobs: AgentJob[];
}

export function InboxView({ status, paused }: InboxViewProps) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={inboxTexts.title} eyebrow={inboxTexts.eyebrowChat} status={status} paused={paused} />
    </div>
  );
}
