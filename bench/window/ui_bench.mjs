// The page under real amounts of work, in Chromium with a stand-in bridge that answers the way the
// desktop program does (JSON text parsed on every answer, polls every 2 s). Prints the figures and
// ratios; fails only when a run fails, never on the figures.
//
//   node bench/window/ui_bench.mjs [--size full|small] [--dist <built page folder>]
//
// full: 198 messages (the fullest conversation that still takes a turn: a turn adds two and the
// core keeps 200), 10 jobs, 1,000 jobs of 12,000 characters; small: a tenth of each (for a quick
// check). The built page is ui/dist unless --dist names another (for example an
// earlier build, to compare).
import { parseArgs } from 'node:util';
import { resolve } from 'node:path';
import { launchBrowser, openPage } from '../../ui/e2e/browser.mjs';
import { DIST, serveDist } from '../../ui/e2e/server.mjs';
import { linkedAccount } from '../../ui/e2e/fixtures.mjs';

const { values: options } = parseArgs({
  options: { size: { type: 'string', default: 'full' }, dist: { type: 'string' } },
});
const full = options.size !== 'small';
const SIZES = {
  messages: full ? 198 : 20,
  fewJobs: 10,
  manyJobs: full ? 1000 : 100,
  jobOutput: full ? 12000 : 1200,
  keystrokes: full ? 60 : 20,
  idleSeconds: full ? 20 : 6,
};

function conversation(count) {
  const line = 'An answer that runs over a few lines so that each row has the height of a real one. ';
  return {
    id: 'bench-conversation',
    title: 'Benchmark',
    createdAt: 1765000000,
    updatedAt: 1765000000,
    messages: Array.from({ length: count }, (_, index) => ({
      id: `m${index}`,
      role: index % 2 ? 'assistant' : 'user',
      content: index % 2 ? `Answer ${index}\n${line.repeat(3)}` : `Question ${index}`,
      createdAt: 1765000000 + index,
      status: 'completed',
      origin: index % 2 ? 'ollama' : 'mac',
      jobId: null,
    })),
  };
}

function jobs(count, outputLength) {
  const line = 'cargo test -p relay -- --nocapture: test relay::loop::acknowledges ... ok\n';
  const output = line.repeat(Math.ceil(outputLength / line.length)).slice(0, outputLength);
  return Array.from({ length: count }, (_, index) => ({
    id: `job-${index}`,
    prompt: `Job ${index}: run the relay tests and summarise what failed`,
    workspace: '/home/me/src/halvorine',
    status: 'completed',
    output,
    startedAt: 1765000000 + index,
    finishedAt: 1765000100 + index,
  }));
}

// Defines the bridge global before any page script runs. Every answer is parsed from JSON text, as
// the desktop bridge does; the answers never change, so every poll brings an equal one.
async function installBridge(context, { conversations, jobList }) {
  await context.addInitScript(
    ({ answers }) => {
      const texts = Object.fromEntries(Object.entries(answers).map(([name, value]) => [name, JSON.stringify(value)]));
      // As the program's page script does: an answer whose text equals the last one of its command
      // is not parsed again. The text is built anew each time, as it arrives from the program.
      const last = new Map();
      window.__HALVORINE_INTERNALS__ = {
        async invoke(command) {
          const text = (' ' + (texts[command] ?? 'null')).slice(1);
          const held = last.get(command);
          if (held && held.text === text) return held.value;
          const value = JSON.parse(text);
          last.set(command, { text, value });
          return value;
        },
      };
    },
    {
      answers: {
        load_settings: { onboardingComplete: true },
        account_link_status: linkedAccount,
        get_update_status: { state: 'current', message: 'Up to date', downloadedBytes: 0 },
        runtime_status: { relay: 'online', model: 'online', codex: 'ready', paused: false },
        list_conversations: conversations,
        list_jobs: jobList,
      },
    },
  );
}

async function openShell(browser, origin, data) {
  const session = await openPage(browser, origin, { width: 1060, height: 720 });
  await installBridge(session.context, data);
  const started = Date.now();
  await session.page.goto(`${origin}/index.html`);
  await session.page.getByTestId('view-header').waitFor({ timeout: 60_000 });
  session.loadMs = Date.now() - started;
  return session;
}

// Main-thread busy time of the page (scripts, style, layout, paint), in seconds.
async function busySeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'TaskDuration').value;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Median cost of one keystroke in the composer: from keydown to the page's work done and laid out. */
async function keystrokeMs(browser, origin, messageCount) {
  const session = await openShell(browser, origin, { conversations: [conversation(messageCount)], jobList: [] });
  const { page } = session;
  try {
    const field = page.getByRole('textbox', { name: 'Message' });
    await field.click();
    await page.waitForTimeout(500);
    await page.evaluate(() => {
      window.__keys = [];
      window.addEventListener(
        'keydown',
        () => {
          const started = performance.now();
          // The page renders a typed key in a microtask after the input event's handlers; this
          // listener on the window runs after them, then forces style and layout.
          window.addEventListener(
            'input',
            () =>
              queueMicrotask(() => {
                void document.body.offsetHeight;
                window.__keys.push(performance.now() - started);
              }),
            { once: true },
          );
        },
        true,
      );
    });
    for (let i = 0; i < SIZES.keystrokes; i += 1) {
      await page.keyboard.press(i % 10 === 9 ? 'Space' : 'a');
      await page.waitForTimeout(30);
    }
    const keys = await page.evaluate(() => window.__keys);
    return median(keys.slice(3));
  } finally {
    await session.context.close();
  }
}

/** Idle cost with `jobList` polled every 2 s, the view `view` open: DOM changes and busy share. */
async function idle(browser, origin, jobList, view) {
  const session = await openShell(browser, origin, { conversations: [conversation(10)], jobList });
  const { page, context } = session;
  try {
    let shownMs;
    if (view !== 'Inbox') {
      shownMs = await page.evaluate(async (name) => {
        const button = [...document.querySelectorAll('[data-testid="rail"] button')].find(
          (each) => each.textContent.trim() === name,
        );
        const started = performance.now();
        button.click();
        const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
        while (!document.querySelector('[data-testid="job-card"]')) await frame();
        await frame();
        return performance.now() - started;
      }, view);
    }
    await page.waitForTimeout(2500);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await page.evaluate(() => {
      window.__mutations = 0;
      new MutationObserver((records) => (window.__mutations += records.length)).observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
    });
    const busyBefore = await busySeconds(cdp);
    const started = Date.now();
    await page.waitForTimeout(SIZES.idleSeconds * 1000);
    const busy = (await busySeconds(cdp)) - busyBefore;
    const seconds = (Date.now() - started) / 1000;
    const mutations = await page.evaluate(() => window.__mutations);
    return { percent: (100 * busy) / seconds, mutations, polls: Math.floor(seconds / 2), shownMs };
  } finally {
    await context.close();
  }
}

const root = resolve(options.dist ?? DIST);
const server = await serveDist(root);
const browser = await launchBrowser();
try {
  console.log(`page: ${root} (${full ? 'full' : 'small'} sizes)`);
  await keystrokeMs(browser, server.origin, 0); // warms the browser's caches
  const empty = await keystrokeMs(browser, server.origin, 0);
  const some = await keystrokeMs(browser, server.origin, SIZES.messages);
  console.log('keystroke in the composer (median ms, keydown to laid out)');
  console.log(`  empty conversation     ${empty.toFixed(2)}`);
  console.log(`  ${String(SIZES.messages).padEnd(5)} messages         ${some.toFixed(2)}   ratio ${(some / empty).toFixed(2)} (goal <= 1.3)`);

  console.log(`idle, page main thread (polls every 2 s answer the same; ${SIZES.idleSeconds} s each)`);
  const few = jobs(SIZES.fewJobs, 400);
  for (const view of ['Inbox', 'Activity']) {
    const figures = await idle(browser, server.origin, few, view);
    console.log(
      `  ${SIZES.fewJobs} jobs, ${view.padEnd(8)}    ${figures.percent.toFixed(2)} % of a core, ${figures.mutations} DOM changes over ${figures.polls} equal polls (goal 0)`,
    );
  }
  const heavy = jobs(SIZES.manyJobs, SIZES.jobOutput);
  for (const view of ['Inbox', 'Activity']) {
    const figures = await idle(browser, server.origin, heavy, view);
    const shown = figures.shownMs === undefined ? '' : `, on screen in ${figures.shownMs.toFixed(0)} ms (goal <= 1000)`;
    console.log(
      `  ${SIZES.manyJobs} jobs of ${SIZES.jobOutput} characters, ${view.padEnd(8)} ${figures.percent.toFixed(2)} % of a core (goal <= 10)${shown}`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
