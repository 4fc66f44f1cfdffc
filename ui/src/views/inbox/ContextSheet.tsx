import type { RefObject } from 'react';
import { Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from '../../components/ui/sheet';
import type { AgentJob, AppSettings, RuntimeStatus } from '../../lib/types';
import { inboxTexts } from '../../texts/inbox';
import { aiRouteLabel } from './conversations';

export interface ContextSheetProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  settings: AppSettings;
  status: RuntimeStatus;
  jobs: AgentJob[];
  /** The button that opened the sheet: it has the focus again once the sheet closes. */
  opener: RefObject<HTMLButtonElement | null>;
}

/** What the assistant can reach right now: the AI route, Codex, the workspaces and the running jobs. */
export function ContextSheet({ open, onOpenChange, settings, status, jobs, opener }: ContextSheetProps) {
  const rows: [string, string][] = [
    [inboxTexts.aiRoute, aiRouteLabel(settings)],
    [inboxTexts.codex, status.codex],
    [inboxTexts.workspaces, inboxTexts.approvedCount(settings.workspaceRoots.length)],
    [inboxTexts.activeJobs, String(jobs.filter((job) => job.status === 'running').length)],
  ];
  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent side="right" returnFocus={opener}>
        <SheetHeader>
          <SheetTitle>{inboxTexts.contextTitle}</SheetTitle>
          <SheetDescription>{inboxTexts.contextDescription}</SheetDescription>
        </SheetHeader>
        <dl className="flex flex-col divide-y px-6">
          {rows.map(([label, value]) => (
            <div key={label} className="flex items-center justify-between gap-4 py-3">
              <dt className="text-muted-foreground">{label}</dt>
              <dd className="font-semibold">{value}</dd>
            </div>
          ))}
        </dl>
      </SheetContent>
    </Sheet>
  );
}
