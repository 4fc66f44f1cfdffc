import { useCallback, useRef } from 'react';

export type SaveOutcome<R> = { ok: true; result: R } | { ok: false; error: unknown };

/**
 * Sends saves one at a time. A value handed over while a save is in flight waits, and only the
 * newest waiting value is sent once that save has answered: fast edits lose nothing, and an
 * older save can never land after a newer one.
 *
 * `onDone` hears every answer; `latest` tells whether the saved value is still the newest one
 * handed over (false while a newer value waits to be sent).
 */
export function useLatestSave<T, R>(
  send: (value: T) => Promise<R>,
  onDone?: (outcome: SaveOutcome<R>, value: T, latest: boolean) => void,
): (value: T) => void {
  const sendRef = useRef(send);
  const onDoneRef = useRef(onDone);
  sendRef.current = send;
  onDoneRef.current = onDone;
  const queue = useRef<{ inFlight: boolean; waiting?: { value: T } }>({ inFlight: false });

  const run = useCallback(async (value: T) => {
    const state = queue.current;
    state.inFlight = true;
    let outcome: SaveOutcome<R>;
    try {
      outcome = { ok: true, result: await sendRef.current(value) };
    } catch (error) {
      outcome = { ok: false, error };
    }
    const next = state.waiting;
    state.waiting = undefined;
    state.inFlight = false;
    if (next) void run(next.value);
    onDoneRef.current?.(outcome, value, next === undefined);
  }, []);

  return useCallback(
    (value: T) => {
      const state = queue.current;
      if (state.inFlight) state.waiting = { value };
      else void run(value);
    },
    [run],
  );
}
