import { ViewHeader } from '../components/ViewHeader';
import { activityTexts } from '../texts/activity';
import type { AgentJob, RuntimeStatus } from '../lib/types';

export interface ActivityViewProps {
  jobs: AgentJob[];
  refresh: () => Promise<void>;
  status: RuntimeStatus;
  paused: boolean;
}

export function ActivityView({ status, paused }: ActivityViewProps) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={activityTexts.title} eyebrow={activityTexts.eyebrow} status={status} paused={paused} />
    </div>
  );
}
