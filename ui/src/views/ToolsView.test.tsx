import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeCore } from '../test/fakeCore';
import type { RuntimeStatus } from '../lib/types';
import { ToolsView } from './ToolsView';

beforeAll(() => import('../lib/bridge-invoke'));

const status: RuntimeStatus = { relay: 'online', model: 'online', codex: 'ready', paused: false };

function card(name: string) {
  return within(screen.getByTestId(name));
}

function press(name: string, button: string) {
  fireEvent.click(card(name).getByRole('button', { name: button }));
}

function seconds(ms: number) {
  act(() => vi.advanceTimersByTime(ms));
}

describe('ToolsView clocks', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs the timer down to zero, stops there, and a new Start runs one tick', () => {
    render(<ToolsView status={status} paused={false} />);
    expect(card('timer').getByRole('timer')).toHaveTextContent('05:00');
    fireEvent.keyDown(card('timer').getByRole('slider', { name: 'Timer length' }), { key: 'Home' });
    expect(card('timer').getByRole('timer')).toHaveTextContent('01:00');
    press('timer', 'Start');
    expect(card('timer').getByRole('slider')).toHaveAttribute('data-disabled');
    seconds(1000);
    expect(card('timer').getByRole('timer')).toHaveTextContent('00:59');
    seconds(59_000);
    expect(card('timer').getByRole('timer')).toHaveTextContent('00:00');
    expect(card('timer').getByRole('button', { name: 'Start' })).toBeInTheDocument();

    press('timer', 'Start');
    seconds(1000);
    expect(card('timer').getByRole('timer')).toHaveTextContent('00:00');
    expect(card('timer').getByRole('button', { name: 'Start' })).toBeInTheDocument();
    press('timer', 'Reset');
    expect(card('timer').getByRole('timer')).toHaveTextContent('05:00');
  });

  it('starts the tick anew on each Start or Pause, so a second begins then', () => {
    render(<ToolsView status={status} paused={false} />);
    press('stopwatch', 'Start');
    seconds(900);
    press('timer', 'Start');
    seconds(900);
    expect(card('stopwatch').getByRole('timer')).toHaveTextContent('00:00');
    seconds(100);
    expect(card('stopwatch').getByRole('timer')).toHaveTextContent('00:01');
    expect(card('timer').getByRole('timer')).toHaveTextContent('04:59');
  });

  it.each([
    [18, 18],
    [19, 0],
    [37, 18],
  ])('lights %i seconds as %i meter cells', (elapsed, lit) => {
    render(<ToolsView status={status} paused={false} />);
    press('stopwatch', 'Start');
    seconds(elapsed * 1000);
    const cells = screen.getByTestId('pixel-meter').children;
    expect(cells).toHaveLength(18);
    expect([...cells].filter((cell) => cell.classList.contains('lit'))).toHaveLength(lit);
    press('stopwatch', 'Pause');
    seconds(5000);
    press('stopwatch', 'Reset');
    expect(card('stopwatch').getByRole('timer')).toHaveTextContent('00:00');
  });
});

describe('ToolsView forecast', () => {
  it('asks the assistant once with the forecast prompt and shows its answer', async () => {
    let answer: (value: unknown) => void = () => {};
    const core = installFakeCore({ ask_assistant: () => new Promise((resolve) => (answer = resolve)) });
    render(<ToolsView status={status} paused={false} />);
    expect(screen.getByRole('heading', { name: 'Tap refresh for a live forecast.' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Refresh forecast/ }));
    expect(screen.getByRole('button', { name: /Refresh forecast/ })).toBeDisabled();
    expect(card('weather').getByRole('status', { name: 'Loading' })).toBeInTheDocument();
    await waitFor(() => expect(core.count('ask_assistant')).toBe(1));
    await act(async () => answer({ content: 'Sunny, 21°. No rain within the hour.', status: 'completed' }));
    expect(screen.getByRole('heading', { name: 'Sunny, 21°. No rain within the hour.' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Refresh forecast/ })).toBeEnabled();
    expect(core.argsOf('ask_assistant')).toEqual([
      {
        messages: [
          {
            role: 'user',
            content:
              'Give me current weather and next-hour precipitation. Keep it concise and say if live data is unavailable.',
          },
        ],
      },
    ]);
  });

  it.each([
    ['the core refuses', () => installFakeCore({ ask_assistant: () => Promise.reject('All agents are paused') }), 'All agents are paused'],
    ['the browser preview answers', () => {}, 'Preview reply: Give me current weather'],
  ])('when %s shows that text as the forecast', async (_name, setUp, shown) => {
    setUp();
    render(<ToolsView status={status} paused={false} />);
    fireEvent.click(screen.getByRole('button', { name: /Refresh forecast/ }));
    // The preview answers after 650 ms of real time.
    expect(await screen.findByRole('heading', { name: new RegExp(`^${shown}`) }, { timeout: 3000 })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Refresh forecast/ })).toBeEnabled();
  });
});
