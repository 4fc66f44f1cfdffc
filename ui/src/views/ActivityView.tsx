import { memo, useLayoutEffect, useRef, type RefObject } from 'react';
import { ArrowClockwiseIcon } from '@phosphor-icons/react/dist/csr/ArrowClockwise';
import { CommandIcon } from '@phosphor-icons/react/dist/csr/Command';
import { StopIcon } from '@phosphor-icons/react/dist/csr/Stop';
import { ViewHeader } from '../components/ViewHeader';
import { VirtualList } from '../components/VirtualList';
import { Badge } from '../components/ui/badge';
import { Button } from '../components/ui/button';
import { Card } from '../components/ui/card';
import { Empty, EmptyDescription, EmptyHeader, EmptyIcon, EmptyTitle } from '../components/ui/empty';
import { activityTexts } from '../texts/activity';
import { cancelJob, retryJob } from '../lib/native';
import { statusBadge } from '../lib/links';
import type { AgentJob, RuntimeStatus } from '../lib/types';
import { ViewColumn } from './parts/ViewColumn';

export interface ActivityViewProps {
  jobs: AgentJob[];
  refresh: () => Promise<void>;
  status: RuntimeStatus;
  paused: boolean;
}

export function ActivityView({ jobs, refresh, status, paused }: ActivityViewProps) {
  const scroller = useRef<HTMLDivElement>(null);
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={activityTexts.title} eyebrow={activityTexts.eyebrow} status={status} paused={paused} />
      <ViewColumn scrollerRef={scroller}>
        <div className="mb-4 flex items-end justify-between gap-3">
          <div className="min-w-0">
            <h2 className="font-heading text-xl font-bold tracking-tight">{activityTexts.heading}</h2>
            <p className="text-[11px] text-muted-foreground">{activityTexts.subheading}</p>
          </div>
          <Button variant="outline" onClick={() => void refresh()}>
            <ArrowClockwiseIcon />
            {activityTexts.refresh}
          </Button>
        </div>
        {jobs.length === 0 ? (
          <Empty className="min-h-[340px] border">
            <EmptyHeader>
              <EmptyIcon variant="icon">
                <CommandIcon />
              </EmptyIcon>
              <EmptyTitle>{activityTexts.emptyTitle}</EmptyTitle>
              <EmptyDescription>{activityTexts.emptyDescription}</EmptyDescription>
            </EmptyHeader>
          </Empty>
        ) : (
          <JobList scroller={scroller} jobs={jobs} refresh={refresh} />
        )}
      </ViewColumn>
    </div>
  );
}

// Room a card takes before it has been measured: a full output box.
const ESTIMATED_CARD_PX = 200;
// Matches the cards' 8 px spacing.
const CARD_GAP_PX = 8;

/** One card per job; only the cards in and near the view are in the page, measured as they come. */
function JobList({
  scroller,
  jobs,
  refresh,
}: {
  scroller: RefObject<HTMLDivElement | null>;
  jobs: AgentJob[];
  refresh: () => Promise<void>;
}) {
  return (
    <VirtualList
      as="ul"
      scroller={scroller}
      count={jobs.length}
      keyOf={(index) => jobs[index].id}
      estimatedRowPx={ESTIMATED_CARD_PX}
      gapPx={CARD_GAP_PX}
      overscan={3}
      renderRow={(index) => <JobCard job={jobs[index]} refresh={refresh} />}
    />
  );
}

// A failed cancel or retry is not reported: the next poll shows the job as it really stands.
function thenRefresh(action: Promise<unknown>, refresh: () => Promise<void>) {
  action.then(refresh, () => {});
}

const JobCard = memo(function JobCard({ job, refresh }: { job: AgentJob; refresh: () => Promise<void> }) {
  const badge = statusBadge(job.status);
  return (
    <Card size="sm" data-testid="job-card" className="gap-2 px-4">
      <div className="flex flex-col gap-2 sm:flex-row sm:items-start sm:gap-4">
        <div className="flex min-w-0 flex-1 flex-col gap-1.5">
          <div className="flex min-w-0 items-center gap-2">
            <CommandIcon className="size-4 shrink-0 text-muted-foreground" />
            <p className="min-w-0 flex-1 truncate text-xs font-bold" title={job.prompt}>
              {job.prompt}
            </p>
            <Badge variant={badge.variant}>{badge.text}</Badge>
          </div>
          <p className="truncate font-mono text-[8px] text-muted-foreground">{job.workspace}</p>
        </div>
        {job.status === 'running' && (
          <Button
            variant="destructive"
            size="sm"
            className="w-full sm:w-auto"
            onClick={() => thenRefresh(cancelJob(job.id), refresh)}
          >
            <StopIcon weight="fill" />
            {activityTexts.cancel}
          </Button>
        )}
        {job.status === 'failed' && (
          <Button variant="outline" size="sm" onClick={() => thenRefresh(retryJob(job.id), refresh)}>
            <ArrowClockwiseIcon />
            {activityTexts.retry}
          </Button>
        )}
      </div>
      {/* Below the action, across the whole card: every job's output ends at the same edge. */}
      <JobOutput output={job.output} />
    </Card>
  );
});

// Lines within this distance of the end count as "at the end".
const END_SLACK_PX = 8;

/** The job's output, following new lines as they arrive unless the reader has scrolled up. */
function JobOutput({ output }: { output: string }) {
  const box = useRef<HTMLPreElement>(null);
  const followEnd = useRef(true);

  useLayoutEffect(() => {
    const element = box.current;
    if (element && followEnd.current) element.scrollTop = element.scrollHeight;
  }, [output]);

  return (
    <pre
      ref={box}
      data-testid="job-output"
      onScroll={(event) => {
        const element = event.currentTarget;
        followEnd.current = element.scrollTop + element.clientHeight >= element.scrollHeight - END_SLACK_PX;
      }}
      className="max-h-[120px] overflow-y-auto rounded-lg border bg-muted/40 px-2.5 py-2 font-mono text-[9px] leading-relaxed break-words whitespace-pre-wrap select-text"
    >
      {output || activityTexts.waitingForOutput}
    </pre>
  );
}
