import { ViewHeader } from '../components/ViewHeader';
import { memoryTexts } from '../texts/memory';
import type { RuntimeStatus } from '../lib/types';

export interface MemoryViewProps {
  status: RuntimeStatus;
  paused: boolean;
}

export function MemoryView({ status, paused }: MemoryViewProps) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={memoryTexts.title} eyebrow={memoryTexts.eyebrow} status={status} paused={paused} />
    </div>
  );
}
