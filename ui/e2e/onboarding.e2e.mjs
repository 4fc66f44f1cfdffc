import assert from 'node:assert/strict';

const WINDOW = { width: 1060, height: 720 };

const stored = (page, key) => page.evaluate((name) => JSON.parse(localStorage.getItem(name) ?? 'null'), key);

export const tests = {};

tests['onboarding: a fresh profile is guided into the shell'] = async ({ open, shot }) => {
  const { page } = await open(WINDOW);
  await page.getByTestId('onboarding').waitFor();
  const next = page.getByRole('button', { name: 'Continue', exact: true });
  await shot(page, 'onboarding-welcome-1060');

  await next.click();
  await page.getByRole('heading', { name: 'Link your Pebble to unlock Halvorine' }).waitFor();
  assert.equal(await next.isDisabled(), true);
  await page.getByLabel('Pebble link code').pressSequentially('abcd-2345');
  assert.equal(await page.getByLabel('Pebble link code').inputValue(), 'ABCD2345');
  await shot(page, 'onboarding-account-1060');
  await page.getByRole('button', { name: 'Link and continue' }).click();
  await page.getByText('1 Pebble linked').waitFor();
  assert.equal(await next.isEnabled(), true);
  assert.equal((await stored(page, 'halvorine.preview.accountLink')).watches[0].label, 'Preview Pebble');
  await shot(page, 'onboarding-account-linked-1060');

  await next.click();
  await page.getByRole('button', { name: /Halvorine Cloud/ }).click();
  await shot(page, 'onboarding-route-1060');
  await next.click();
  await page.getByRole('switch', { name: 'Automatic signed updates' }).click();
  await shot(page, 'onboarding-background-1060');
  assert.equal(await stored(page, 'halvorine.settings'), null);

  await page.getByRole('button', { name: 'Open Halvorine' }).click();
  await page.getByTestId('app-shell').waitFor();
  const settings = await stored(page, 'halvorine.settings');
  assert.equal(settings.onboardingComplete, true);
  assert.equal(settings.provider, 'openrouter');
  assert.equal(settings.automaticUpdates, false);
  assert.equal(settings.backgroundSync, true);
};

tests['onboarding: the rail hides in a narrow window'] = async ({ open, shot }) => {
  const { page } = await open({ width: 600, height: 720 });
  await page.getByTestId('onboarding').waitFor();
  assert.equal(await page.getByText('Halvorine setup').isVisible(), false);
  await shot(page, 'onboarding-welcome-600');
};
