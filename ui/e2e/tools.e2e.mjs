import assert from 'node:assert/strict';
import { readyProfile } from './fixtures.mjs';

export const tests = {};

tests['tools: the forecast asks the preview assistant and the clocks tick'] = async ({ open, shot }) => {
  const { page } = await open({ width: 1060, height: 720, storage: readyProfile });
  await page.clock.install();
  await page.reload();
  await page.getByTestId('rail').getByRole('button', { name: 'Tools' }).click();
  await page.getByRole('heading', { level: 1, name: 'Tools' }).waitFor();

  const weather = page.getByTestId('weather');
  await weather.getByRole('button', { name: 'Refresh forecast' }).click();
  assert.equal(await weather.getByRole('button', { name: /Refresh forecast/ }).isDisabled(), true);
  await page.clock.runFor(700);
  await weather.getByRole('heading', { name: /^Preview reply: Give me current weather/ }).waitFor();

  const stopwatch = page.getByTestId('stopwatch');
  await stopwatch.getByRole('button', { name: 'Start' }).click();
  await page.getByTestId('timer').getByRole('button', { name: 'Start' }).click();
  await page.clock.runFor(12_000);
  await stopwatch.getByText('00:12').waitFor();
  await page.getByTestId('timer').getByText('04:48').waitFor();
  assert.equal(await page.locator('.pixel-meter > .lit').count(), 12);
  await shot(page, 'tools-1060');

  // Leaving the view drops its state.
  await page.getByTestId('rail').getByRole('button', { name: 'Activity' }).click();
  await page.getByTestId('rail').getByRole('button', { name: 'Tools' }).click();
  await page.getByText('Tap refresh for a live forecast.').waitFor();
  await stopwatch.getByText('00:00').waitFor();
};

tests['tools at 600 px stack in one column'] = async ({ open, shot }) => {
  const { page } = await open({ width: 600, height: 720, storage: readyProfile });
  await page.getByTestId('tab-bar').getByRole('button', { name: 'Tools' }).click();
  const timer = await page.getByTestId('timer').boundingBox();
  const stopwatch = await page.getByTestId('stopwatch').boundingBox();
  assert.ok(stopwatch.y > timer.y + timer.height - 1, 'the stopwatch sits under the timer');
  await shot(page, 'tools-600');
};
