import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { installFakeCore } from '../test/fakeCore';
import type { AgentJob, RuntimeStatus } from '../lib/types';
import { ActivityView } from './ActivityView';

beforeAll(() => import('../lib/bridge-invoke'));

const status: RuntimeStatus = { relay: 'online', model: 'online', codex: 'ready', paused: false };

function job(status: string, output = '', id = `job-${status}`): AgentJob {
  return { id, prompt: `Fix the ${status} build`, workspace: '/home/me/src/app', status, output, startedAt: 1 };
}

function show(jobs: AgentJob[], refresh = vi.fn(async () => {})) {
  render(<ActivityView jobs={jobs} refresh={refresh} status={status} paused={false} />);
  return refresh;
}

describe('ActivityView', () => {
  it('shows the empty state without jobs, and Refresh reloads', async () => {
    const refresh = show([]);
    expect(screen.getByText('No agent work yet')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(refresh).toHaveBeenCalledOnce();
  });

  it.each([
    ['running', ['Cancel'], 'secondary'],
    ['failed', ['Retry'], 'destructive'],
    ['queued', [], 'secondary'],
    ['completed', [], 'secondary'],
    ['cancelled', [], 'secondary'],
  ])('a %s job offers %j', (jobStatus, buttons, look) => {
    show([job(jobStatus, 'line one\nline two')]);
    const card = screen.getByTestId('job-card');
    expect(within(card).getByText(jobStatus)).toHaveAttribute('data-variant', look);
    const offered = within(card).queryAllByRole('button').map((button) => button.textContent);
    expect(offered).toEqual(buttons);
    expect(within(card).getByTestId('job-output').textContent).toBe('line one\nline two');
  });

  it('lists jobs in the given order and waits for output', () => {
    show([job('running', '', 'b'), job('completed', 'done', 'a')]);
    const outputs = screen.getAllByTestId('job-output').map((box) => box.textContent);
    expect(outputs).toEqual(['Waiting for output…', 'done']);
  });

  it.each([
    ['cancel_job', 'running', 'Cancel'],
    ['retry_job', 'failed', 'Retry'],
  ])('%s refreshes once it succeeds, and nothing else when it fails', async (command, jobStatus, button) => {
    const core = installFakeCore({ [command]: null });
    const refresh = show([job(jobStatus, 'out', 'the-job')]);
    await userEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(refresh).toHaveBeenCalledOnce());
    expect(core.argsOf(command)).toEqual([{ id: 'the-job' }]);

    core.answers[command] = () => Promise.reject('Job is not running');
    await userEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(core.count(command)).toBe(2));
    expect(refresh).toHaveBeenCalledOnce();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('puts only the cards in and near the view into the page, however long the list', () => {
    const height = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(150);
    try {
      const jobs = Array.from({ length: 1000 }, (_, index) => job('completed', 'x'.repeat(12000), `job-${index}`));
      show(jobs);
      const cards = screen.getAllByTestId('job-card');
      expect(cards.length).toBeGreaterThan(2);
      expect(cards.length).toBeLessThan(20);
      expect(cards[0]).toHaveTextContent('Fix the completed build');
    } finally {
      height.mockRestore();
    }
  });
});
