// Boxes measured in the real engine: what fits the window, what lines up across views, what stays
// in reach, and what shows a focus ring when reached by keyboard.
import assert from 'node:assert/strict';
import { installFakeBridge } from './fakeBridge.mjs';
import { readyProfile } from './fixtures.mjs';

const LONG_ROOT = '/home/maren/projects/clients/northwind-logistics/backend-services/halvorine-relay-integration';
const jobs = [
  { id: 'a', prompt: 'Refactor the relay loop', workspace: '/w', status: 'running', output: 'x', startedAt: 3 },
  { id: 'b', prompt: 'Run the tests', workspace: '/w', status: 'failed', output: 'boom', startedAt: 2 },
  { id: 'c', prompt: 'Summarise issues', workspace: '/w', status: 'completed', output: 'Three.', startedAt: 1 },
];
const memory = '# Memory\n\n## Work\n\n### Relay\n\n#### Deadlines\n\nFriday.\n\n- [ ] Ship the relay\n';

async function openWith(open, size, bridge = {}) {
  const session = await open(size);
  await installFakeBridge(session.context, bridge);
  await session.page.reload();
  await session.page.getByTestId('view-header').waitFor();
  return session;
}

async function goTo(page, view) {
  const rail = page.getByTestId('rail');
  if (await rail.isVisible()) await rail.getByRole('button', { name: view }).click();
  else await page.getByRole('navigation').getByRole('button', { name: view }).last().click();
  await page.getByTestId('view-header').getByRole('heading', { name: view }).waitFor();
}

const alpha = (color) => {
  const match = color.match(/rgba?\(([^)]+)\)/);
  if (!match) return 1;
  const parts = match[1].split(/[ ,/]+/).filter(Boolean);
  return parts.length > 3 ? Number(parts[3]) : 1;
};

export const tests = {};

tests['the workspace list fits a 600 px window and the trigger keeps the folder name'] = async ({ open, shot }) => {
  const { page } = await openWith(open, { width: 600, height: 720 }, { settings: { workspaceRoots: [LONG_ROOT, '/srv/app'] } });
  await page.getByRole('button', { name: 'Codex', exact: true }).click();
  const trigger = page.getByRole('combobox', { name: 'Workspace' });
  const folder = trigger.getByText('/halvorine-relay-integration', { exact: true });
  const [triggerBox, folderBox] = [await trigger.boundingBox(), await folder.boundingBox()];
  assert.ok(triggerBox.width <= 260, `the trigger is ${triggerBox.width} px wide`);
  assert.ok(
    folderBox.x >= triggerBox.x && folderBox.x + folderBox.width <= triggerBox.x + triggerBox.width,
    'the folder name is cut off in the trigger',
  );
  await shot(page, 'layout-workspace-trigger-600');
  await trigger.click();
  const list = page.getByRole('listbox');
  await list.waitFor();
  const box = await list.boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 600, `the list spans ${box.x}..${box.x + box.width} px`);
  const item = list.getByRole('option').first().getByText('/halvorine-relay-integration', { exact: true });
  const itemBox = await item.boundingBox();
  assert.ok(itemBox.x + itemBox.width <= box.x + box.width, 'the folder name runs out of the list');
  await shot(page, 'layout-workspace-list-600');
};

tests['header badges sit at the same height in every view'] = async ({ open }) => {
  const { page } = await openWith(open, { width: 1060, height: 720 });
  const tops = {};
  for (const view of ['Inbox', 'Activity', 'Tools', 'Devices', 'Memory', 'Settings']) {
    await goTo(page, view);
    const badge = page.getByTestId('view-header').getByText('Relay', { exact: true });
    tops[view] = (await badge.boundingBox()).y;
  }
  assert.equal(new Set(Object.values(tops)).size, 1, `badge tops differ: ${JSON.stringify(tops)}`);
};

tests['at 1060 by 720 the memory save row is in sight and the editor keeps its height'] = async ({ open, shot }) => {
  const { page } = await openWith(open, { width: 1060, height: 720 }, { memory });
  await goTo(page, 'Memory');
  const save = page.getByRole('button', { name: 'Save memory' });
  await save.waitFor();
  const saveBox = await save.boundingBox();
  assert.ok(saveBox.y + saveBox.height <= 720, `"Save memory" ends at ${saveBox.y + saveBox.height} px`);
  const editor = await page.getByLabel('memory.md editor').boundingBox();
  assert.ok(editor.height >= 480, `the editor is ${editor.height} px tall`);
  // Nothing covers the row (the button itself takes no pointer while there is nothing to save).
  const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('[data-testid=memory-save-row]') !== null, {
    x: saveBox.x + saveBox.width / 2,
    y: saveBox.y + saveBox.height / 2,
  });
  assert.ok(hit, 'the save row is covered');
  assert.match(await page.getByTestId('memory-save-row').textContent(), /Ctrl\+S to save/);
  const h4 = page.locator('.memory-preview h4');
  const [size, weight] = await h4.evaluate((element) => [parseFloat(getComputedStyle(element).fontSize), getComputedStyle(element).fontWeight]);
  assert.ok(size > 13 && weight === '700', `a level-4 heading is ${size} px at weight ${weight}`);
  await shot(page, 'layout-memory-1060x720');
};

tests['the Devices code field stays put when its error shows, and card headings match'] = async ({ open, shot }) => {
  const { page } = await openWith(open, { width: 1060, height: 720 }, { linkError: 'That Pebble code is invalid or expired' });
  await goTo(page, 'Devices');
  const field = page.getByLabel('Pebble link code');
  await field.fill('abcd-2345');
  const before = await field.boundingBox();
  await page.getByRole('button', { name: 'Link Pebble' }).click();
  await page.getByRole('alert').waitFor();
  const after = await field.boundingBox();
  assert.equal(after.y, before.y, `the field moved ${after.y - before.y} px`);
  const looks = await page.evaluate(() =>
    ['Halvorine for Linux', 'Enter the code from your Pebble', 'Linked Pebbles'].map((text) => {
      const element = [...document.querySelectorAll('h2, [data-slot=card-title]')].find((each) => each.textContent === text);
      const style = getComputedStyle(element);
      return `${style.fontSize} ${style.fontWeight}`;
    }),
  );
  assert.equal(new Set(looks).size, 1, `card headings differ: ${looks.join(', ')}`);
  await shot(page, 'layout-devices-error');
};

tests['Activity output boxes share their right edge and the empty state shows its border'] = async ({ open, shot }) => {
  const { page } = await openWith(open, { width: 1060, height: 720 }, { jobs });
  await goTo(page, 'Activity');
  await page.getByTestId('job-card').nth(2).waitFor();
  const rights = await page.getByTestId('job-output').evaluateAll((boxes) => boxes.map((box) => Math.round(box.getBoundingClientRect().right)));
  assert.equal(new Set(rights).size, 1, `output boxes end at ${rights.join(', ')}`);
  await shot(page, 'layout-activity-jobs');

  const empty = await openWith(open, { width: 1060, height: 720 });
  await goTo(empty.page, 'Activity');
  const border = await empty.page.locator('[data-slot=empty]').evaluate((element) => getComputedStyle(element).borderTopColor);
  assert.ok(alpha(border) >= 0.3, `the dashed border is ${border}`);
  await shot(empty.page, 'layout-activity-empty');
};

tests['workspace roots do not wrap'] = async ({ open, shot }) => {
  const { page } = await openWith(open, { width: 700, height: 720 }, { settings: { workspaceRoots: [LONG_ROOT, '/srv/app'] } });
  await goTo(page, 'Settings');
  await page.getByRole('tab', { name: 'Workspaces' }).click();
  const roots = page.getByLabel('Workspace roots');
  const [scrollWidth, clientWidth, lineHeight, height, padding] = await roots.evaluate((element) => {
    const style = getComputedStyle(element);
    return [element.scrollWidth, element.clientWidth, parseFloat(style.lineHeight), element.scrollHeight, parseFloat(style.paddingTop) * 2];
  });
  assert.ok(scrollWidth > clientWidth, 'the long root does not scroll sideways');
  assert.ok(height - padding <= 7 * lineHeight + 1, 'the roots take more than their seven lines');
  await shot(page, 'layout-settings-roots');
};

tests['the composer, the memory editor and the settings panel show a ring when reached by keyboard'] = async ({ open }) => {
  const { page } = await openWith(open, { width: 1060, height: 720 }, { memory });
  const ringOf = (locator) => locator.evaluate((element) => getComputedStyle(element).boxShadow);
  const reach = async (locator) => {
    for (let step = 0; step < 60; step += 1) {
      await page.keyboard.press('Tab');
      if (await locator.evaluate((element) => element === document.activeElement)) return;
    }
    throw new Error('never reached by Tab');
  };
  const cases = [
    ['Inbox', () => page.getByRole('textbox', { name: 'Message' })],
    ['Memory', () => page.getByLabel('memory.md editor')],
    ['Settings', () => page.getByRole('tabpanel')],
  ];
  for (const [view, target] of cases) {
    await goTo(page, view);
    const element = target();
    await element.waitFor();
    await reach(element);
    const ring = await ringOf(element);
    assert.notEqual(ring, 'none', `${view}: no focus ring`);
  }
};

tests['a full conversation says so in the composer and keeps its last message in sight'] = async ({ open, shot }) => {
  const messages = Array.from({ length: 199 }, (_, index) => ({
    id: `m${index}`,
    role: index % 2 ? 'assistant' : 'user',
    content: `Message ${index}`,
    createdAt: 1,
    status: 'completed',
    origin: index % 2 ? 'ollama' : 'mac',
  }));
  const { page } = await open({
    width: 1060,
    height: 720,
    storage: { ...readyProfile, 'halvorine.preview.conversations': [{ id: 'c', title: 'Long', createdAt: 1, updatedAt: 1, messages }] },
  });
  await page.getByText('This conversation is full. Start a new chat to keep going.').waitFor();
  const last = await page.getByText('Message 198', { exact: true }).boundingBox();
  const chips = await page.getByRole('group', { name: 'Quick actions' }).boundingBox();
  assert.ok(last.y + last.height <= chips.y, 'the last message is hidden behind the composer');
  await shot(page, 'layout-inbox-full');
};
