/** Seconds as minutes and seconds: at least two minute digits, so 300 is 05:00 and 6000 is 100:00. */
export function formatClock(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${String(minutes).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;
}

export const PIXEL_METER_CELLS = 18;

/** How many cells of the pixel meter are lit after this many seconds: one more each second, 19 a cycle. */
export function litCells(seconds: number): number {
  return seconds % (PIXEL_METER_CELLS + 1);
}

export interface Countdown {
  seconds: number;
  running: boolean;
}

export const TIMER_DEFAULT_SECONDS = 300;

/** One second of the timer: with a second or less left it stops at zero. */
export function tickCountdown(timer: Countdown): Countdown {
  if (!timer.running) return timer;
  return timer.seconds <= 1 ? { seconds: 0, running: false } : { ...timer, seconds: timer.seconds - 1 };
}
