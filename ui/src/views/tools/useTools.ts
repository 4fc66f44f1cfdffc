import { useEffect, useState } from 'react';
import { askAssistant, errorText } from '../../lib/native';
import { toolsTexts } from '../../texts/activity';
import { type Countdown, TIMER_DEFAULT_SECONDS, tickCountdown } from './clock';

const TICK_MS = 1000;

/** The timer and the stopwatch of the Tools view; they run only while the view is shown. */
export function useClocks() {
  const [timer, setTimer] = useState<Countdown>({ seconds: TIMER_DEFAULT_SECONDS, running: false });
  const [stopwatch, setStopwatch] = useState({ seconds: 0, running: false });

  // One ticker drives both clocks. It is made anew whenever either starts or stops, so the first
  // tick after Start or Pause comes a full second later.
  useEffect(() => {
    if (!timer.running && !stopwatch.running) return;
    const ticker = setInterval(() => {
      setTimer(tickCountdown);
      setStopwatch((watch) => (watch.running ? { ...watch, seconds: watch.seconds + 1 } : watch));
    }, TICK_MS);
    return () => clearInterval(ticker);
  }, [timer.running, stopwatch.running]);

  return {
    timer,
    setTimerSeconds: (seconds: number) => setTimer((current) => ({ ...current, seconds })),
    toggleTimer: () => setTimer((current) => ({ ...current, running: !current.running })),
    resetTimer: () => setTimer({ seconds: TIMER_DEFAULT_SECONDS, running: false }),
    stopwatch,
    toggleStopwatch: () => setStopwatch((current) => ({ ...current, running: !current.running })),
    resetStopwatch: () => setStopwatch({ seconds: 0, running: false }),
  };
}

/** The weather card's text: the assistant's answer to the forecast question, or why there is none. */
export function useForecast() {
  const [forecast, setForecast] = useState<string>(toolsTexts.forecastInitial);
  const [busy, setBusy] = useState(false);

  async function refresh() {
    setBusy(true);
    try {
      const reply = await askAssistant([{ role: 'user', content: toolsTexts.forecastPrompt }]);
      setForecast(reply.content);
    } catch (error) {
      setForecast(errorText(error));
    } finally {
      setBusy(false);
    }
  }

  return { forecast, busy, refresh: () => void refresh() };
}
