import type { ReactNode } from 'react';
import { AlarmIcon } from '@phosphor-icons/react/dist/csr/Alarm';
import { ArrowClockwiseIcon } from '@phosphor-icons/react/dist/csr/ArrowClockwise';
import { CloudIcon } from '@phosphor-icons/react/dist/csr/Cloud';
import { PauseIcon } from '@phosphor-icons/react/dist/csr/Pause';
import { PlayIcon } from '@phosphor-icons/react/dist/csr/Play';
import { PlusIcon } from '@phosphor-icons/react/dist/csr/Plus';
import { TimerIcon } from '@phosphor-icons/react/dist/csr/Timer';
import { WaveformIcon } from '@phosphor-icons/react/dist/csr/Waveform';
import { ViewHeader } from '../components/ViewHeader';
import { Button } from '../components/ui/button';
import { Card, CardAction, CardContent, CardFooter, CardHeader, CardTitle } from '../components/ui/card';
import { Input } from '../components/ui/input';
import { Slider } from '../components/ui/slider';
import { Spinner } from '../components/ui/spinner';
import { toolsTexts } from '../texts/activity';
import type { RuntimeStatus } from '../lib/types';
import { cn } from '../lib/utils';
import { formatClock, litCells, PIXEL_METER_CELLS } from './tools/clock';
import { useClocks, useForecast } from './tools/useTools';
import { ViewColumn } from './parts/ViewColumn';

export interface ToolsViewProps {
  status: RuntimeStatus;
  paused: boolean;
}

export function ToolsView({ status, paused }: ToolsViewProps) {
  const clocks = useClocks();
  const { timer, stopwatch } = clocks;

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={toolsTexts.title} eyebrow={toolsTexts.eyebrow} status={status} paused={paused} />
      <ViewColumn className="grid grid-cols-1 gap-2.5 sm:w-[min(900px,calc(100%-42px))] sm:grid-cols-2">
        <WeatherCard />
        <ToolCard icon={<TimerIcon />} title={toolsTexts.timer} testId="timer">
          <CardContent className="flex flex-col gap-4">
            <ClockFace seconds={timer.seconds} />
            <Slider
              aria-label={toolsTexts.timerDuration}
              min={60}
              max={3600}
              step={60}
              value={[timer.seconds]}
              disabled={timer.running}
              onValueChange={([seconds]) => clocks.setTimerSeconds(seconds)}
            />
          </CardContent>
          <ClockButtons
            running={timer.running}
            onToggle={clocks.toggleTimer}
            onReset={clocks.resetTimer}
          />
        </ToolCard>
        <ToolCard icon={<WaveformIcon />} title={toolsTexts.stopwatch} testId="stopwatch">
          <CardContent className="flex flex-col gap-4">
            <ClockFace seconds={stopwatch.seconds} />
            <div className="pixel-meter" data-testid="pixel-meter">
              {Array.from({ length: PIXEL_METER_CELLS }, (_, cell) => (
                <span key={cell} className={cn(cell < litCells(stopwatch.seconds) && 'lit')} />
              ))}
            </div>
          </CardContent>
          <ClockButtons
            running={stopwatch.running}
            onToggle={clocks.toggleStopwatch}
            onReset={clocks.resetStopwatch}
          />
        </ToolCard>
        <ToolCard icon={<AlarmIcon />} title={toolsTexts.alarm} testId="alarm">
          <CardContent className="flex flex-col gap-3">
            <Input
              type="time"
              aria-label={toolsTexts.alarmTime}
              defaultValue={toolsTexts.alarmInitial}
              className="w-40 font-mono"
            />
            <p className="text-xs text-muted-foreground">{toolsTexts.alarmNote}</p>
          </CardContent>
          <CardFooter className="mt-auto">
            {/* The core's clock commands are not called from the window: alarms stay on this computer. */}
            <Button variant="outline" size="sm">
              <PlusIcon />
              {toolsTexts.addAlarm}
            </Button>
          </CardFooter>
        </ToolCard>
      </ViewColumn>
    </div>
  );
}

function WeatherCard() {
  const { forecast, busy, refresh } = useForecast();

  return (
    <Card
      size="sm"
      data-testid="weather"
      className="bg-linear-to-br from-[#0c4179] to-[#08748b] text-white ring-0 sm:col-span-2"
    >
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <CloudIcon className="size-4" />
          {toolsTexts.weather}
        </CardTitle>
        <CardAction>
          {/* On the card's own blue, the theme's ring would hardly show: the focus ring is white. */}
          <Button variant="secondary" size="sm" disabled={busy} onClick={refresh} className="focus-visible:ring-white">
            {busy ? <Spinner /> : <ArrowClockwiseIcon />}
            {toolsTexts.refreshForecast}
          </Button>
        </CardAction>
      </CardHeader>
      <CardContent>
        <h2 className="max-w-[600px] font-heading text-xl font-bold break-words whitespace-pre-wrap">{forecast}</h2>
      </CardContent>
    </Card>
  );
}

function ToolCard({
  icon,
  title,
  testId,
  children,
}: {
  icon: ReactNode;
  title: string;
  testId: string;
  children: ReactNode;
}) {
  return (
    <Card size="sm" data-testid={testId}>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 [&_svg]:size-4">
          {icon}
          {title}
        </CardTitle>
      </CardHeader>
      {children}
    </Card>
  );
}

function ClockFace({ seconds }: { seconds: number }) {
  return (
    <p role="timer" className="font-mono text-5xl font-semibold tabular-nums">
      {formatClock(seconds)}
    </p>
  );
}

function ClockButtons({ running, onToggle, onReset }: { running: boolean; onToggle: () => void; onReset: () => void }) {
  return (
    <CardFooter className="mt-auto gap-2">
      <Button size="sm" onClick={onToggle}>
        {running ? <PauseIcon weight="fill" /> : <PlayIcon weight="fill" />}
        {running ? toolsTexts.pause : toolsTexts.start}
      </Button>
      <Button variant="outline" size="sm" onClick={onReset}>
        {toolsTexts.reset}
      </Button>
    </CardFooter>
  );
}
