import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/deferred';
import { useLatestSave } from './useLatestSave';

/** A save hook whose sends wait until the test answers them, in order. */
function setUp() {
  const calls: Array<{ value: string; answer: ReturnType<typeof deferred<string>> }> = [];
  const send = vi.fn((value: string) => {
    const answer = deferred<string>();
    calls.push({ value, answer });
    return answer.promise;
  });
  const onDone = vi.fn();
  const { result } = renderHook(() => useLatestSave(send, onDone));
  const save = (value: string) => act(() => result.current(value));
  const answer = async (index: number, outcome: { ok: string } | { error: string }) => {
    await act(async () => {
      if ('ok' in outcome) calls[index].answer.resolve(outcome.ok);
      else calls[index].answer.reject(outcome.error);
    });
  };
  return { calls, onDone, save, answer, sent: () => calls.map((call) => call.value) };
}

describe('useLatestSave', () => {
  it('keeps one save in flight and sends only the newest waiting value after it', async () => {
    const { save, answer, sent, onDone } = setUp();
    save('a');
    save('ab');
    save('abc');
    expect(sent()).toEqual(['a']);

    await answer(0, { ok: 'a' });
    expect(sent()).toEqual(['a', 'abc']);
    expect(onDone).toHaveBeenLastCalledWith({ ok: true, result: 'a' }, 'a', false);

    await answer(1, { ok: 'abc' });
    expect(onDone).toHaveBeenLastCalledWith({ ok: true, result: 'abc' }, 'abc', true);
    expect(sent()).toEqual(['a', 'abc']);
  });

  it('goes on with the waiting value after a refusal, and reports the refusal', async () => {
    const { save, answer, sent, onDone } = setUp();
    save('');
    save('x');
    await answer(0, { error: 'Quick action is invalid' });
    expect(onDone).toHaveBeenLastCalledWith({ ok: false, error: 'Quick action is invalid' }, '', false);
    expect(sent()).toEqual(['', 'x']);
  });

  it('sends at once again when nothing is in flight', async () => {
    const { save, answer, sent, onDone } = setUp();
    save('one');
    await answer(0, { error: 'down' });
    expect(onDone).toHaveBeenLastCalledWith({ ok: false, error: 'down' }, 'one', true);
    save('two');
    expect(sent()).toEqual(['one', 'two']);
  });
});
