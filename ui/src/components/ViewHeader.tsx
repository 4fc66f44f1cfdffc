import type { Ref } from 'react';
import ListIcon from 'lucide-react/icons/list';
import { Badge } from './ui/badge';
import { Button } from './ui/button';
import { StatusDot } from './StatusDot';
import { shellTexts } from '../texts/shell';
import type { RuntimeStatus } from '../lib/types';
import { dragRegion } from '../lib/utils';

export interface ViewHeaderProps {
  title: string;
  eyebrow: string;
  status: RuntimeStatus;
  paused: boolean;
  onContext?: () => void;
  /** The "Open context" button, for the sheet it opens to give the focus back to. */
  contextButtonRef?: Ref<HTMLButtonElement>;
}

export function ViewHeader({ title, eyebrow, status, paused, onContext, contextButtonRef }: ViewHeaderProps) {
  return (
    <header
      {...dragRegion}
      data-testid="view-header"
      className="flex h-[72px] shrink-0 items-end justify-between gap-3 border-b bg-background/70 px-3.5 pt-[31px] pb-3 backdrop-blur-xl sm:h-[76px] sm:px-6 short:h-[62px]! short:pt-[23px]!"
    >
      <div className="min-w-0">
        <p className="font-mono text-[8px] font-bold tracking-[0.13em] text-primary uppercase">{eyebrow}</p>
        <h1 className="truncate font-heading text-[19px] leading-tight font-bold tracking-tight sm:text-[22px]">
          {title}
        </h1>
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <Badge variant="outline" className="gap-1.5 font-mono text-[9px]">
          <StatusDot value={status.relay} />
          {status.relay === 'online' ? shellTexts.relayOnline : shellTexts.relayOffline}
        </Badge>
        <Badge variant="outline" className="hidden gap-1.5 font-mono text-[9px] sm:inline-flex">
          <StatusDot value={paused ? 'paused' : status.model} />
          {paused ? shellTexts.assistantPaused : shellTexts.assistantReady}
        </Badge>
        {onContext && (
          // Taller than the badges: its overhang must not lift them above where other views show them.
          <Button
            ref={contextButtonRef}
            variant="ghost"
            size="icon-sm"
            className="-my-1.5"
            aria-label={shellTexts.openContext}
            onClick={onContext}
          >
            <ListIcon />
          </Button>
        )}
      </div>
    </header>
  );
}
