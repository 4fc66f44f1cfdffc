import assert from 'node:assert/strict';
import { installFakeBridge } from './fakeBridge.mjs';
import { readyProfile } from './fixtures.mjs';

const box = async (locator) => (await locator.isVisible()) ? locator.boundingBox() : null;

// Window widths and what the shell shows at each.
const layouts = [
  { width: 1000, rail: 220, labels: true, tabBar: false, header: 76 },
  { width: 700, rail: 64, labels: false, tabBar: false, header: 76 },
  { width: 600, rail: null, labels: false, tabBar: true, header: 72 },
];

export const tests = {};

for (const layout of layouts) {
  tests[`shell layout at ${layout.width} px`] = async ({ open, shot }) => {
    const { page } = await open({ width: layout.width, height: 720, storage: readyProfile });
    await page.getByTestId('app-shell').waitFor();
    await page.getByText('Relay', { exact: true }).waitFor();

    const rail = await box(page.getByTestId('rail'));
    assert.equal(rail && Math.round(rail.width), layout.rail);
    assert.equal(await page.getByTestId('tab-bar').isVisible(), layout.tabBar);
    if (layout.tabBar) {
      const tabs = await box(page.getByTestId('tab-bar'));
      assert.equal(Math.round(tabs.height), 58);
      assert.equal(Math.round(tabs.y + tabs.height), 720);
    }
    const railLabel = page.getByTestId('rail').getByText('Activity', { exact: true });
    assert.equal(await railLabel.isVisible(), layout.labels);
    assert.equal(await page.getByText('Brastowick').isVisible(), layout.labels);

    const header = await box(page.getByTestId('view-header'));
    assert.equal(Math.round(header.height), layout.header);
    assert.equal(await page.getByText('AI ready').isVisible(), !layout.tabBar);
    assert.equal(await page.getByTestId('view-header').getAttribute('data-halvorine-drag-region'), '');
    await shot(page, `shell-${layout.width}`);
  };
}

tests['the header is shorter in a window at most 580 px tall'] = async ({ open }) => {
  const { page } = await open({ width: 1000, height: 560, storage: readyProfile });
  await page.getByTestId('view-header').waitFor();
  const header = await box(page.getByTestId('view-header'));
  assert.equal(Math.round(header.height), 62);
};

tests['the first view\'s code loads while the core is still answering'] = async ({ open, origin }) => {
  const { context } = await open({ width: 1000, height: 720 });
  await installFakeBridge(context, { holdLoads: true });
  // A page of its own, so that every request it makes is this start's.
  const page = await context.newPage();
  const requested = [];
  page.on('request', (request) => requested.push(new URL(request.url()).pathname));
  await page.goto(`${origin}/index.html`);
  await page.getByTestId('loading-screen').waitFor();
  const inboxCode = () => requested.some((path) => /\/InboxView-[\w-]+\.js$/.test(path));
  for (let waited = 0; !inboxCode() && waited < 5000; waited += 50) await page.waitForTimeout(50);
  assert.ok(inboxCode(), `before the core answered, the page asked only for ${requested.join(', ')}`);
  assert.ok(!requested.some((path) => /\/(Activity|Tools|Devices|Memory|Settings|Onboarding)View-/.test(path)));
  await page.evaluate(() => window.__releaseLoads());
  await page.getByTestId('view-header').waitFor();
};

tests['a fresh profile opens the onboarding route'] = async ({ open, shot }) => {
  const { page } = await open({ width: 1000, height: 720 });
  await page.getByTestId('onboarding').waitFor();
  assert.equal(await page.getByTestId('app-shell').count(), 0);
  await shot(page, 'onboarding-1000');
};

tests['the loading screen shows before the scripts run'] = async ({ open, shot }) => {
  const { page, context } = await open({ width: 1000, height: 720 });
  await page.getByTestId('onboarding').waitFor();
  // Hold every script back and load again: the page's own markup must already be the loading screen.
  await context.route('**/*.js', () => {});
  await page.reload({ waitUntil: 'commit' });
  await page.getByText('Assembling Halvorine').waitFor();
  assert.equal(await page.getByRole('img', { name: 'Halvorine active' }).isVisible(), true);
  assert.equal(await page.getByRole('status', { name: 'Loading' }).isVisible(), true);
  await shot(page, 'loading-1000');
};

tests['the tray and the tab bar switch views'] = async ({ open }) => {
  const { page } = await open({ width: 600, height: 720, storage: readyProfile });
  await page.getByTestId('app-shell').waitFor();
  for (const [detail, title] of [['devices', 'Devices'], ['show', 'Devices'], ['settings', 'Settings']]) {
    await page.evaluate((view) => window.dispatchEvent(new CustomEvent('halvorine:navigate', { detail: view })), detail);
    await page.getByRole('heading', { level: 1, name: title }).waitFor();
  }
  await page.getByTestId('tab-bar').getByRole('button', { name: 'Memory' }).click();
  await page.getByRole('heading', { level: 1, name: 'Memory' }).waitFor();
};

tests['the three fonts come from the page itself'] = async ({ open }) => {
  const { page } = await open({ width: 1000, height: 720, storage: readyProfile });
  await page.getByTestId('app-shell').waitFor();
  const loaded = await page.evaluate(async () => {
    await document.fonts.ready;
    const families = ['Outfit Variable', 'Figtree Variable', 'Geist Mono Variable'];
    await Promise.all(families.map((family) => document.fonts.load(`700 16px "${family}"`, 'Halvorine')));
    return families.filter((family) => document.fonts.check(`700 16px "${family}"`, 'Halvorine'));
  });
  assert.deepEqual(loaded, ['Outfit Variable', 'Figtree Variable', 'Geist Mono Variable']);
  const preloaded = await page.locator('link[rel=preload][as=font]').evaluateAll((links) => links.length);
  assert.equal(preloaded, 3);
};

tests['the rail shows each label as a tooltip'] = async ({ open }) => {
  const { page } = await open({ width: 700, height: 720, storage: readyProfile });
  await page.getByTestId('rail').getByRole('button', { name: 'Activity' }).hover();
  await page.getByRole('tooltip', { name: 'Activity' }).waitFor();
};

tests['with reduced motion the brand marks stand still'] = async ({ open }) => {
  const { page, context } = await open({ width: 1000, height: 720, reducedMotion: true });
  await context.route('**/*.js', () => {});
  await page.reload({ waitUntil: 'commit' });
  const orb = page.getByRole('img', { name: 'Halvorine active' });
  await orb.waitFor();
  const timing = await orb.evaluate((element) => {
    const style = getComputedStyle(element);
    return [style.animationName, style.animationIterationCount, style.animationDuration];
  });
  assert.deepEqual(timing, ['orb-pulse', '1', '1e-06s']);
};
