import { StopIcon } from '@phosphor-icons/react/dist/csr/Stop';
import { BrandMark } from './BrandMark';
import { Button } from './ui/button';
import { ListItemButton, ListItemTitle } from './ui/list-item-button';
import { Tooltip, TooltipContent, TooltipTrigger } from './ui/tooltip';
import { commonTexts } from '../texts/common';
import { shellTexts } from '../texts/shell';
import type { ViewId } from '../lib/types';
import { dragRegion } from '../lib/utils';
import { views } from '../lib/views';

export interface SidebarProps {
  view: ViewId;
  setView: (view: ViewId) => void;
  paused: boolean;
  togglePaused: () => void;
}

/** The rail from 640 px wide (labels from 900 px), and the tab bar below 640 px. */
export function Sidebar({ view, setView, paused, togglePaused }: SidebarProps) {
  return (
    <>
      <nav
        {...dragRegion}
        aria-label={shellTexts.viewsNavigation}
        data-testid="rail"
        className="hidden h-full min-h-0 flex-col gap-6 border-r border-sidebar-border bg-sidebar/80 px-3 pt-[42px] pb-4 backdrop-blur-xl sm:flex"
      >
        <div className="flex items-center justify-center gap-2.5 wide:justify-start wide:px-1">
          <BrandMark />
          <div className="hidden min-w-0 wide:block">
            <p className="font-heading text-sm leading-tight font-bold">{commonTexts.productName}</p>
            <p className="font-mono text-[8px] font-bold tracking-[0.16em] text-muted-foreground uppercase">
              {commonTexts.makerName}
            </p>
          </div>
        </div>
        <ul className="flex flex-1 flex-col gap-1">
          {views.map(({ id, label, icon: Icon }) => {
            const current = id === view;
            return (
              <li key={id}>
                <Tooltip>
                  <TooltipTrigger asChild>
                    <ListItemButton
                      variant="nav"
                      aria-label={label}
                      aria-current={current ? 'page' : undefined}
                      onClick={() => setView(id)}
                    >
                      <Icon size={18} weight={current ? 'fill' : 'regular'} className="shrink-0" />
                      <ListItemTitle className="hidden wide:inline">{label}</ListItemTitle>
                    </ListItemButton>
                  </TooltipTrigger>
                  <TooltipContent side="right">{label}</TooltipContent>
                </Tooltip>
              </li>
            );
          })}
        </ul>
        <Button
          variant={paused ? 'default' : 'destructive'}
          className="w-full"
          onClick={togglePaused}
          aria-label={paused ? shellTexts.resumeAgents : shellTexts.pauseAgents}
        >
          <StopIcon weight="fill" />
          <span className="hidden wide:inline">
            {paused ? shellTexts.resumeAgents : shellTexts.pauseAgents}
          </span>
        </Button>
      </nav>
      <nav
        aria-label={shellTexts.viewsNavigation}
        data-testid="tab-bar"
        className="fixed inset-x-0 bottom-0 z-40 grid h-[58px] grid-cols-6 border-t bg-background/80 backdrop-blur-xl sm:hidden"
      >
        {views.map(({ id, label, icon: Icon }) => {
          const current = id === view;
          return (
            <ListItemButton
              key={id}
              variant="tab"
              aria-current={current ? 'page' : undefined}
              onClick={() => setView(id)}
            >
              <Icon size={17} weight={current ? 'fill' : 'regular'} />
              <ListItemTitle>{label}</ListItemTitle>
            </ListItemButton>
          );
        })}
      </nav>
    </>
  );
}
