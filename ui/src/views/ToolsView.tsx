import { ViewHeader } from '../components/ViewHeader';
import { toolsTexts } from '../texts/activity';
import type { RuntimeStatus } from '../lib/types';

export interface ToolsViewProps {
  status: RuntimeStatus;
  paused: boolean;
}

export function ToolsView({ status, paused }: ToolsViewProps) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={toolsTexts.title} eyebrow={toolsTexts.eyebrow} status={status} paused={paused} />
    </div>
  );
}
