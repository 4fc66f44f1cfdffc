import assert from 'node:assert/strict';
import { installFakeBridge } from './fakeBridge.mjs';
import { readyProfile } from './fixtures.mjs';

const memory = [
  '# Memory',
  '',
  '## Identity',
  'Maren, backend engineer in Oslo. Prefers **plain answers** with the reasoning left out unless asked.',
  '',
  '## Preferences',
  '- [x] Metric units',
  '- [ ] Weekly summary on Fridays',
  '- Coffee: black, no sugar',
  '',
  '## Ongoing work',
  '| Project | State |',
  '| --- | --- |',
  '| Relay | ~~blocked~~ reviewing |',
  '',
  '### Notes',
  'See https://example.org/notes and <script>alert(1)</script> stays text.',
  '',
  '```sh',
  'cargo test -p relay',
  '```',
].join('\n');

const openMemory = (open, options) => open({ width: 1060, height: 720, ...options });

async function goToMemory(page) {
  await page.getByTestId('rail').getByRole('button', { name: 'Memory' }).click();
  await page.getByTestId('view-header').getByRole('heading', { name: 'Memory' }).waitFor();
}

export const tests = {};

tests['memory in the browser preview shows the bridge error'] = async ({ open, shot }) => {
  const { page } = await openMemory(open, { storage: readyProfile });
  await goToMemory(page);
  await page.getByText('Memory is unavailable').waitFor();
  await page.getByText('Error: Native bridge unavailable in browser preview').waitFor();
  await page.getByRole('button', { name: 'Try again' }).click();
  await page.getByText('Error: Native bridge unavailable in browser preview').waitFor();
  await shot(page, 'memory-preview-error-1060');
};

tests['memory edits, previews and saves with Control-S'] = async ({ open, shot }) => {
  const { page, context } = await openMemory(open);
  await installFakeBridge(context, { memory });
  await page.reload();
  await goToMemory(page);

  const editor = page.getByLabel('memory.md editor');
  await editor.waitFor();
  const preview = page.locator('.memory-preview');
  await preview.getByRole('table').waitFor();
  assert.equal(await preview.locator('script').count(), 0);
  assert.equal(await preview.getByRole('link', { name: 'https://example.org/notes' }).getAttribute('target'), '_blank');
  await page.getByText('Saved', { exact: true }).waitFor();
  await shot(page, 'memory-split-1060');

  await page.getByRole('navigation', { name: 'Outline' }).getByRole('button', { name: 'Ongoing work' }).click();
  await page.keyboard.type('- Ship the memory view\n\n');
  await page.getByText('Unsaved changes').waitFor();
  await page.keyboard.press('Control+s');
  await page.getByText('Saved', { exact: true }).waitFor();
  const saved = await page.evaluate(() => window.__fakeCore.saves);
  assert.equal(saved.length, 1);
  assert.match(saved[0], /\n- Ship the memory view\n\n## Ongoing work\n/);

  await page.getByRole('button', { name: 'Preview', exact: true }).click();
  await editor.waitFor({ state: 'detached' });
  await shot(page, 'memory-preview-mode-1060');

  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export .md' }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), 'memory.md');
};

tests['memory outline entries bring their heading into view'] = async ({ open }) => {
  const { page, context } = await openMemory(open);
  const filler = Array.from({ length: 120 }, (_, line) => `- fact ${line}`).join('\n');
  await installFakeBridge(context, { memory: `# Memory\n${filler}\n## Last heading\nend` });
  await page.reload();
  await goToMemory(page);
  const editor = page.getByLabel('memory.md editor');
  await editor.waitFor();
  await page.getByRole('navigation', { name: 'Outline' }).getByRole('button', { name: 'Last heading' }).click();
  const view = await editor.evaluate((field) => ({ top: field.scrollTop, caret: field.selectionStart, value: field.value }));
  assert.equal(view.value.slice(view.caret, view.caret + 15), '## Last heading');
  assert.ok(view.top > 1000, `the editor scrolled to ${view.top}`);
};

tests['memory keeps the editor when a save fails'] = async ({ open, shot }) => {
  const { page, context } = await openMemory(open);
  await installFakeBridge(context, { memory: '# Memory\n', failSave: 'Memory could not be saved (502 Bad Gateway)' });
  await page.reload();
  await goToMemory(page);
  const editor = page.getByLabel('memory.md editor');
  await editor.click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\nNew fact');
  await page.getByRole('button', { name: 'Save memory' }).click();
  await page.getByRole('alert').getByText('Memory could not be saved (502 Bad Gateway)').waitFor();
  assert.equal(await editor.inputValue(), '# Memory\n\nNew fact');
  await shot(page, 'memory-save-error-1060');
};

tests['memory at 600 px hides the outline and fits the window'] = async ({ open, shot }) => {
  const { page, context } = await openMemory(open, { width: 600 });
  await installFakeBridge(context, { memory });
  await page.reload();
  await page.getByTestId('tab-bar').getByRole('button', { name: 'Memory' }).click();
  await page.getByLabel('memory.md editor').waitFor();
  assert.equal(await page.getByRole('navigation', { name: 'Outline' }).isVisible(), false);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 600);
  await shot(page, 'memory-600');
};
