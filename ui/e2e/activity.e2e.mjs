import assert from 'node:assert/strict';
import { installFakeBridge } from './fakeBridge.mjs';
import { readyProfile } from './fixtures.mjs';

const longOutput = Array.from({ length: 40 }, (_, line) => `[${line}] cargo test -p relay -- --nocapture: ok`).join('\n');
const jobs = [
  {
    id: 'job-run',
    prompt: 'Refactor the relay loop so that acknowledgements wait for the reply to be accepted by the relay',
    workspace: '/home/me/src/halvorine',
    status: 'running',
    output: '',
    startedAt: 1765000300,
  },
  { id: 'job-fail', prompt: 'Run the test suite', workspace: '/home/me/src/app', status: 'failed', output: longOutput, startedAt: 1765000200 },
  { id: 'job-done', prompt: 'Summarise open issues', workspace: '/home/me/src/app', status: 'completed', output: 'Three issues are open.', startedAt: 1765000100 },
];

async function openActivity(open, options) {
  const session = await open({ width: 1060, height: 720, storage: readyProfile, ...options });
  await session.page.getByTestId('rail').getByRole('button', { name: 'Activity' }).click();
  await session.page.getByRole('heading', { level: 1, name: 'Activity' }).waitFor();
  return session;
}

export const tests = {};

tests['activity in the browser preview shows the empty state'] = async ({ open, shot }) => {
  const { page } = await openActivity(open);
  await page.getByText('No agent work yet').waitFor();
  await page.getByRole('button', { name: 'Refresh' }).click();
  await page.getByText('No agent work yet').waitFor();
  await shot(page, 'activity-empty-1060');
};

tests['activity streams output, cancels a running job and retries a failed one'] = async ({ open, shot }) => {
  const { page, context } = await open({ width: 1060, height: 720 });
  await installFakeBridge(context, { jobs });
  await page.reload();
  await page.getByTestId('rail').getByRole('button', { name: 'Activity' }).click();

  const cards = page.getByTestId('job-card');
  const running = cards.filter({ hasText: 'Refactor the relay loop' });
  await running.getByText('step 2 done').waitFor();
  const box = await cards.filter({ hasText: 'Run the test suite' }).getByTestId('job-output').boundingBox();
  assert.ok(box.height <= 120, `the output box is ${box.height} px tall`);
  const atEnd = await cards
    .filter({ hasText: 'Run the test suite' })
    .getByTestId('job-output')
    .evaluate((output) => output.scrollTop > 0 && output.scrollTop + output.clientHeight >= output.scrollHeight - 1);
  assert.ok(atEnd, 'a long output opens at its last lines');
  await shot(page, 'activity-jobs-1060');

  await running.getByRole('button', { name: 'Cancel' }).click();
  await running.getByText('cancelled', { exact: true }).waitFor();
  assert.equal(await running.getByRole('button').count(), 0);

  await cards.filter({ hasText: 'Run the test suite' }).getByRole('button', { name: 'Retry' }).click();
  await page.waitForFunction(() => window.__fakeCore.jobs.length === 4);
  await cards.first().getByText('running', { exact: true }).waitFor();
  assert.equal(await cards.count(), 4);
  assert.match(await cards.first().textContent(), /Run the test suite/);
  await cards.filter({ hasText: 'Run the test suite' }).getByText('failed', { exact: true }).waitFor();
};

tests['activity at 600 px puts Cancel across the card'] = async ({ open, shot }) => {
  const { page, context } = await open({ width: 600, height: 720 });
  await installFakeBridge(context, { jobs });
  await page.reload();
  await page.getByTestId('tab-bar').getByRole('button', { name: 'Activity' }).click();
  const running = page.getByTestId('job-card').first();
  const card = await running.boundingBox();
  const cancel = await running.getByRole('button', { name: 'Cancel' }).boundingBox();
  assert.ok(cancel.width > card.width - 40, `Cancel is ${cancel.width} px in a ${card.width} px card`);
  await shot(page, 'activity-jobs-600');
};
