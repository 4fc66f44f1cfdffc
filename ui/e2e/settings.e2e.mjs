import assert from 'node:assert/strict';
import { readyProfile } from './fixtures.mjs';

const WINDOW = { width: 1060, height: 720 };

const stored = (page, key = 'halvorine.settings') =>
  page.evaluate((name) => JSON.parse(localStorage.getItem(name) ?? 'null'), key);

async function openSettings(open, options = {}) {
  const session = await open({ ...WINDOW, storage: readyProfile, ...options });
  const { page } = session;
  await page.getByTestId('app-shell').waitFor();
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('halvorine:navigate', { detail: 'settings' })));
  await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
  return session;
}

// A desktop bridge stand-in that keeps the settings in local storage and echoes quick actions,
// refusing a sixth pinned one as the core does: the browser preview has no quick-action save.
function fakeCoreScript() {
  const key = 'halvorine.settings';
  const read = () => JSON.parse(localStorage.getItem(key) ?? '{}');
  const answers = {
    load_settings: () => read(),
    save_settings: ({ settings }) => void localStorage.setItem(key, JSON.stringify(settings)),
    save_quick_actions: ({ actions }) => {
      if (actions.filter((action) => action.showOnPebble).length > 5)
        throw 'Use at most 12 actions and pin at most 5 to Pebble';
      localStorage.setItem(key, JSON.stringify({ ...read(), quickActions: actions }));
      return actions;
    },
    account_link_status: () => JSON.parse(localStorage.getItem('halvorine.preview.accountLink')),
    runtime_status: () => ({ relay: 'online', model: 'online', codex: 'ready', paused: false }),
    get_update_status: () => ({ state: 'current', message: 'Halvorine is up to date', downloadedBytes: 0 }),
    list_jobs: () => [],
  };
  window.__HALVORINE_INTERNALS__ = {
    invoke: async (command, args) => {
      await new Promise((resolve) => setTimeout(resolve, 40));
      return answers[command](args);
    },
  };
}

export const tests = {};

tests['settings: a changed setting reaches the preview store at once'] = async ({ open, shot }) => {
  const { page } = await openSettings(open);
  await shot(page, 'settings-general-1060');

  await page.getByRole('switch', { name: 'Alert on every Pebble' }).click();
  await page.getByLabel('Weather fallback city').fill('  Bergen, Norway');
  await page.getByRole('combobox', { name: 'Weather units' }).click();
  await shot(page, 'settings-select-open-1060');
  await page.getByRole('option', { name: 'Imperial' }).click();
  await page.getByRole('combobox', { name: 'Weather units' }).getByText('Imperial').waitFor();

  const settings = await stored(page);
  assert.equal(settings.mirrorClockAlerts, true);
  assert.equal(settings.weatherCity, '  Bergen, Norway');
  assert.equal(settings.weatherUnits, 'imperial');
  assert.equal(settings.onboardingComplete, true);

  for (const [tab, name] of [
    ['AI routing', 'ai'],
    ['Agent access', 'agents'],
    ['Workspaces', 'workspaces'],
    ['Privacy', 'privacy'],
  ]) {
    await page.getByRole('tab', { name: tab }).click();
    await shot(page, `settings-${name}-1060`);
  }
};

tests['settings: the workspace roots keep their lines as typed'] = async ({ open }) => {
  const { page } = await openSettings(open);
  await page.getByRole('tab', { name: 'Workspaces' }).click();
  const roots = page.getByLabel('Workspace roots');
  await roots.pressSequentially('/home/me/My Projects  ');
  await roots.press('Enter');
  await roots.press('Enter');
  await roots.pressSequentially(' /srv/site');
  assert.equal(await roots.inputValue(), '/home/me/My Projects  \n\n /srv/site');
  assert.deepEqual((await stored(page)).workspaceRoots, ['/home/me/My Projects', '/srv/site']);
  const rows = await roots.evaluate((element) => element.rows);
  assert.equal(rows, 7);
};

tests['settings: in the browser preview a quick-action change is refused and said so'] = async ({ open, shot }) => {
  const { page } = await openSettings(open);
  await page.getByRole('tab', { name: 'Quick actions' }).click();
  await page.getByRole('textbox', { name: 'Action label' }).first().fill('Forecast');
  await page.getByRole('alert').getByText('Error: Native bridge unavailable in browser preview').waitFor();
  assert.equal(await page.getByRole('textbox', { name: 'Action label' }).first().inputValue(), 'Weather now');
  await shot(page, 'settings-quick-preview-1060');
};

tests['settings: quick actions typed fast all reach the store, a refused pin does not'] = async ({ open, shot }) => {
  const { page, context } = await openSettings(open);
  await context.addInitScript(fakeCoreScript);
  await page.reload();
  await page.getByTestId('rail').getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('tab', { name: 'Quick actions' }).click();

  const label = page.getByRole('textbox', { name: 'Action label' }).first();
  await label.fill('');
  await label.pressSequentially('Rain radar', { delay: 5 });
  await page.getByRole('button', { name: 'Add action' }).click();
  await page.getByRole('textbox', { name: 'Action label' }).nth(3).waitFor();
  await page.getByRole('textbox', { name: 'Action prompt' }).nth(3).pressSequentially('Summarize my inbox');
  await page.waitForFunction(() => {
    const saved = JSON.parse(localStorage.getItem('halvorine.settings') ?? '{}').quickActions ?? [];
    return saved.length === 4 && saved[3].prompt === 'Summarize my inbox';
  });
  const saved = (await stored(page)).quickActions;
  assert.deepEqual(saved.map((action) => action.label), ['Rain radar', 'Mac status', '5 minute timer', 'New action']);
  assert.equal(await label.inputValue(), 'Rain radar');

  // Three are pinned already; pin the fourth and the fifth, then a sixth, which the core refuses.
  for (const index of [3, 4]) {
    if (index === 4) await page.getByRole('button', { name: 'Add action' }).click();
    await page.getByRole('switch', { name: 'Pebble' }).nth(index).click();
    await page.waitForFunction((at) => JSON.parse(localStorage.getItem('halvorine.settings')).quickActions[at]?.showOnPebble, index);
  }
  await page.getByRole('button', { name: 'Add action' }).click();
  await page.getByRole('switch', { name: 'Pebble' }).nth(5).click();
  await page.getByRole('alert').getByText('Use at most 12 actions and pin at most 5 to Pebble').waitFor();
  assert.equal(await page.getByRole('switch', { name: 'Pebble' }).nth(5).getAttribute('aria-checked'), 'false');
  assert.equal((await stored(page)).quickActions.filter((action) => action.showOnPebble).length, 5);
  await shot(page, 'settings-quick-1060');
};

tests['settings: narrow windows stack the tabs in two columns'] = async ({ open, shot }) => {
  const { page } = await openSettings(open, { width: 600, height: 720 });
  const list = page.getByRole('tablist');
  const columns = await list.evaluate((element) => getComputedStyle(element).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 2);
  await shot(page, 'settings-general-600');
};

tests['settings: a save the core refuses shows why and the switch goes back'] = async ({ open, shot }) => {
  const { page, context } = await open(WINDOW);
  await context.addInitScript(() => {
    localStorage.setItem('halvorine.settings', JSON.stringify({ onboardingComplete: true }));
    localStorage.setItem(
      'halvorine.preview.accountLink',
      JSON.stringify({ accountReady: true, watchCount: 1, watches: [{ deviceId: 'w', label: 'Pebble', linkedAt: 1 }] }),
    );
  });
  await context.addInitScript(fakeCoreScript);
  await context.addInitScript(() => {
    const { invoke } = window.__HALVORINE_INTERNALS__;
    window.__HALVORINE_INTERNALS__ = {
      invoke: (command, args) =>
        command === 'save_settings' ? Promise.reject('Permission denied (os error 13)') : invoke(command, args),
    };
  });
  await page.reload();
  await page.getByTestId('app-shell').waitFor();
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('halvorine:navigate', { detail: 'settings' })));
  const sync = page.getByRole('switch', { name: 'Background device sync' });
  assert.equal(await sync.getAttribute('aria-checked'), 'true');
  await sync.click();
  await page.getByRole('tabpanel').getByRole('alert').filter({ hasText: 'Permission denied (os error 13)' }).waitFor();
  assert.equal(await sync.getAttribute('aria-checked'), 'true');
  await shot(page, 'settings-save-refused');
};
