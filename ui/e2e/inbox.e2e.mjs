import assert from 'node:assert/strict';
import { readyProfile } from './fixtures.mjs';

const WIDTH = 1060;
const HEIGHT = 720;

const storedConversations = (page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('halvorine.preview.conversations') ?? '[]'));

export const tests = {};

tests['a chat gets the preview reply and is kept across a reload'] = async ({ open, shot }) => {
  const { page } = await open({ width: WIDTH, height: HEIGHT, storage: readyProfile });
  await page.getByRole('heading', { level: 1, name: 'Inbox' }).waitFor();
  await shot(page, 'inbox-empty');

  await page.getByRole('textbox', { name: 'Message' }).fill('What is on my calendar?');
  await page.getByRole('button', { name: 'Send message' }).click();
  await page.getByText('Ollama is thinking').waitFor();
  await page.getByText('Preview reply: What is on my calendar?').waitFor();
  await page.getByText('Ollama is thinking').waitFor({ state: 'detached' });

  const nav = page.getByRole('navigation', { name: 'Conversations' });
  await nav.getByRole('button', { name: /What is on my calendar\?\s*2 messages/ }).waitFor();
  // The conversation is stored 250 ms after each change: with a slow reply, the placeholder is
  // stored first and the reply one save later.
  await page.waitForFunction(() => {
    const [conversation] = JSON.parse(localStorage.getItem('halvorine.preview.conversations') ?? '[]');
    return conversation?.messages.length === 2 && conversation.messages[1].status !== 'contacting';
  });
  const [stored] = await storedConversations(page);
  assert.equal(stored.title, 'What is on my calendar?');
  assert.deepEqual(
    stored.messages.map(({ role, status, origin }) => [role, status, origin]),
    [
      ['user', 'completed', 'mac'],
      ['assistant', 'completed', 'ollama'],
    ],
  );

  await page.reload();
  await page.getByText('Preview reply: What is on my calendar?').waitFor();
  await shot(page, 'inbox-chat');
};

tests['a Codex task without the desktop program shows the bridge error'] = async ({ open, shot }) => {
  const storage = { ...readyProfile, 'halvorine.settings': { onboardingComplete: true, workspaceRoots: ['/home/me/projects/halvorine'] } };
  const { page } = await open({ width: WIDTH, height: HEIGHT, storage });
  await page.getByRole('button', { name: 'Codex', exact: true }).click();
  await page.getByText('Codex task', { exact: true }).waitFor();
  assert.equal(await page.getByRole('combobox', { name: 'Workspace' }).textContent(), '/home/me/projects/halvorine');

  await page.getByRole('textbox', { name: 'Message' }).fill('Run the test suite and fix what fails');
  await page.getByRole('button', { name: 'Start Codex task' }).click();
  await page
    .getByText('I couldn’t finish that: Error: Native bridge unavailable in browser preview')
    .waitFor();
  await page.getByText('failed', { exact: true }).waitFor();
  await shot(page, 'inbox-codex-error');
};

tests['a long conversation scrolls under the composer and the context sheet sums up'] = async ({ open, shot }) => {
  const long = 'A long answer line that keeps going so that it wraps across the column. '.repeat(12);
  const messages = Array.from({ length: 12 }, (_, index) => ({
    id: `m${index}`,
    role: index % 2 ? 'assistant' : 'user',
    content: index % 2 ? `## Step ${index}\n\n- ${long}\n- \`npm test\`` : `Question ${index}`,
    createdAt: 1765000000 + index,
    status: index === 11 ? 'failed' : 'completed',
    origin: index % 2 ? 'ollama' : 'mac',
    jobId: null,
  }));
  const conversations = [
    { id: 'c1', title: 'Planning the release notes for the next version', createdAt: 1, updatedAt: 2, messages },
    { id: 'c2', title: 'Weather', createdAt: 1, updatedAt: 1, messages: messages.slice(0, 1) },
  ];
  const storage = { ...readyProfile, 'halvorine.preview.conversations': conversations };
  const { page } = await open({ width: WIDTH, height: HEIGHT, storage });
  // Rows far from the end leave the page once the list has followed it there.
  await page.getByText('Question 10', { exact: true }).waitFor();

  // The newest message is in sight above the composer, once the rows coming into view are measured.
  const chips = await page.getByRole('group', { name: 'Quick actions' }).boundingBox();
  let last;
  for (const started = Date.now(); Date.now() - started < 3000; await page.waitForTimeout(50)) {
    last = await page.getByText('Step 11').boundingBox();
    if (last && last.y + last.height <= chips.y) break;
  }
  assert.ok(last.y + last.height <= chips.y, `the last message (${last.y}) is hidden behind the composer (${chips.y})`);
  await shot(page, 'inbox-long');

  await page.getByRole('searchbox', { name: 'Search history' }).fill('weath');
  const nav = page.getByRole('navigation', { name: 'Conversations' });
  assert.equal(await nav.getByRole('listitem').count(), 1);

  await page.getByRole('button', { name: 'Open context' }).click();
  const sheet = page.getByRole('dialog', { name: 'Current context' });
  await sheet.waitFor();
  assert.match(await sheet.textContent(), /AI routeLocal Ollama.*CodexreadyWorkspaces0 approvedActive jobs0/);
  await page.waitForTimeout(300);
  await shot(page, 'inbox-context');
};

tests['under 900 px the history column is gone and the composer spans the view'] = async ({ open, shot }) => {
  const { page } = await open({ width: 700, height: 560, storage: readyProfile });
  await page.getByRole('textbox', { name: 'Message' }).waitFor();
  assert.equal(await page.getByRole('navigation', { name: 'Conversations' }).isVisible(), false);
  // A window at most 580 px tall has no room for the chips.
  assert.equal(await page.getByRole('group', { name: 'Quick actions' }).isVisible(), false);

  // The field grows with its text from one line to its cap, and shrinks back.
  const field = page.getByRole('textbox', { name: 'Message' });
  const height = async () => Math.round((await field.boundingBox()).height);
  assert.equal(await height(), 40);
  await field.fill('line\n'.repeat(3).trim());
  const three = await height();
  assert.ok(three > 40 && three < 140, `three lines are ${three} px tall`);
  await field.fill('line\n'.repeat(20).trim());
  assert.equal(await height(), 140);
  await shot(page, 'inbox-narrow');
  await field.fill('');
  assert.equal(await height(), 40);
};

// A stand-in for the desktop program's bridge, installed before the page's scripts run: settings
// with one approved root, a job list that the test can change, a chat answer with a memory
// suggestion, and a Codex start that echoes its job.
function installStandInCore() {
  const ANSWER = 'Noted. I will keep **tea** in mind:\n\n1. Green in the morning\n2.  No sugar';
  const job = { id: 'job-1', prompt: '', workspace: '', status: 'running', output: 'Starting Codex CLI…', startedAt: 1765000000, finishedAt: null };
  let jobs = [];
  const answers = {
    load_settings: () => ({ onboardingComplete: true, workspaceRoots: ['/home/me/projects/halvorine'] }),
    account_link_status: () => ({ accountReady: true, watchCount: 1, watches: [{ deviceId: 'w', label: 'Pebble Time', linkedAt: 1 }] }),
    get_update_status: () => ({ state: 'current', message: 'Up to date', downloadedBytes: 0 }),
    runtime_status: () => ({ relay: 'online', model: 'online', codex: 'ready', paused: false }),
    list_jobs: () => jobs,
    list_conversations: () => [],
    save_conversation: ({ conversation }) => conversation,
    ask_assistant: () =>
      new Promise((resolve) =>
        setTimeout(
          () =>
            resolve({
              content: ANSWER,
              status: 'completed',
              memorySuggestion: {
                proposedMarkdown: '# Memory\n\n## Preferences\n- Prefers green tea, no sugar\n- Works on the Halvorine release',
                summary: 'Review durable details from this conversation before saving them.',
              },
            }),
          1500,
        ),
      ),
    start_codex_job: ({ prompt, workspace }) => {
      Object.assign(job, { prompt, workspace });
      jobs = [{ ...job }];
      return { ...job };
    },
  };
  window.__HALVORINE_INTERNALS__ = {
    invoke: async (command, args) => {
      const answer = answers[command];
      if (!answer) throw `Unknown command ${command}`;
      return answer(args);
    },
  };
  window.__finishJob = (output) => {
    jobs = [{ ...job, status: 'completed', output, finishedAt: 1765000100 }];
  };
}

const ANSWER = 'Noted. I will keep **tea** in mind:\n\n1. Green in the morning\n2.  No sugar';

tests['with the desktop bridge: a suggestion is offered, a Codex task runs and completes'] = async ({ open, shot }) => {
  const { page, context } = await open({ width: WIDTH, height: HEIGHT });
  await context.addInitScript(installStandInCore);
  await page.reload();

  await page.getByRole('textbox', { name: 'Message' }).fill('Remember that I prefer green tea');
  await page.getByRole('button', { name: 'Send message' }).click();
  await page.getByText('Ollama is thinking').waitFor();
  await shot(page, 'inbox-thinking');
  await page.getByRole('region', { name: 'Suggested memory update' }).waitFor();
  // The answer is shown as written: its marks, line breaks and repeated spaces stay.
  const answer = page.locator('li p[data-selectable]', { hasText: 'Noted.' });
  await answer.waitFor();
  assert.equal(await answer.evaluate((element) => element.innerText), ANSWER);
  assert.equal(await page.locator('strong').count(), 0);
  await shot(page, 'inbox-suggestion');

  await page.getByRole('button', { name: 'Codex', exact: true }).click();
  await page.getByRole('textbox', { name: 'Message' }).fill('Run the tests and fix what fails');
  await page.getByRole('button', { name: 'Start Codex task' }).click();
  await page.getByText('Task started in /home/me/projects/halvorine.', { exact: false }).waitFor();
  await page.getByText('Codex is working').waitFor();
  const working = await page.getByText('Codex is working').boundingBox();
  const chips = await page.getByRole('group', { name: 'Quick actions' }).boundingBox();
  assert.ok(working.y + working.height <= chips.y, 'the running task is hidden behind the composer');
  await shot(page, 'inbox-codex-running');

  await page.evaluate(() => window.__finishJob('Ran 42 tests\n2 failed\nFixed both\nAll 42 tests pass\n'));
  await page.getByText('Codex is working').waitFor({ state: 'detached' });
  await page.getByText('All 42 tests pass', { exact: false }).waitFor();
  await shot(page, 'inbox-codex-done');
};
