import assert from 'node:assert/strict';

// Onboarding done, but no watch linked yet, as after removing the last one.
const noWatchProfile = { 'halvorine.settings': { onboardingComplete: true, relayUrl: 'https://cloud.halvorine.example/' } };

export const tests = {};

tests['devices: a watch links by code in the preview'] = async ({ open, shot }) => {
  const linked = {
    accountReady: true,
    watchCount: 1,
    watches: [{ deviceId: '5a0a7c5e-3b52-4bb4-9a31-1f0c1c4d8a11', label: 'Pebble Time', linkedAt: 1765000000 }],
  };
  const { page } = await open({
    width: 1060,
    height: 720,
    storage: { ...noWatchProfile, 'halvorine.preview.accountLink': linked },
  });
  await page.getByTestId('rail').getByRole('button', { name: 'Devices' }).click();
  await page.getByRole('heading', { level: 1, name: 'Devices' }).waitFor();
  const account = page.getByRole('link', { name: 'Create or manage your Halvorine account' });
  assert.equal(await account.getAttribute('href'), 'https://cloud.halvorine.example/account');

  const field = page.getByLabel('Pebble link code');
  const button = page.getByRole('button', { name: 'Link Pebble' });
  await field.pressSequentially('k7m-2p9');
  assert.equal(await field.inputValue(), 'K7M2P9');
  assert.equal(await button.isDisabled(), true);
  await field.pressSequentially('qa zz');
  assert.equal(await field.inputValue(), 'K7M2P9QA');
  await shot(page, 'devices-code-1060');

  await button.click();
  await page.getByText('Preview Pebble').waitFor();
  assert.equal(await field.inputValue(), '');
  await page.getByText('1 linked').waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('halvorine.preview.accountLink')));
  assert.equal(stored.watches[0].label, 'Preview Pebble');
  await shot(page, 'devices-linked-1060');
};

tests['devices at 600 px stack the link card'] = async ({ open, shot }) => {
  const { page } = await open({
    width: 600,
    height: 720,
    storage: {
      ...noWatchProfile,
      'halvorine.preview.accountLink': { accountReady: true, watchCount: 1, watches: [{ deviceId: 'x'.repeat(80), label: 'A Pebble with a rather long name that goes on', linkedAt: 1 }] },
    },
  });
  await page.getByTestId('tab-bar').getByRole('button', { name: 'Devices' }).click();
  await page.getByLabel('Pebble link code').waitFor();
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.equal(width, 600, 'nothing overflows the window');
  await shot(page, 'devices-600');
};
