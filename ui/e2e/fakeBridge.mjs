// A stand-in for the desktop program inside the page: defines the bridge global before any page
// script runs and answers the commands from a small in-page state. Jobs whose status is "running"
// gain one output line per job poll, as a streaming Codex run does.
import { linkedAccount } from './fixtures.mjs';

// With holdLoads, the settings and the account answer only after the page calls
// window.__releaseLoads(), as a core still starting would.
export async function installFakeBridge(
  context,
  { jobs = [], memory, failSave, settings = {}, linkError, holdLoads = false } = {},
) {
  await context.addInitScript(
    ({ account, jobs, memory, failSave, settings, linkError, holdLoads }) => {
      const state = { jobs: structuredClone(jobs), memory, saves: [] };
      window.__fakeCore = state;
      const loadsReleased = holdLoads ? new Promise((release) => (window.__releaseLoads = release)) : null;
      const heldBack = new Set(['load_settings', 'account_link_status']);
      const answers = {
        load_settings: () => ({ onboardingComplete: true, ...settings }),
        account_link_status: () => account,
        get_update_status: () => ({ state: 'current', message: 'Up to date', downloadedBytes: 0 }),
        runtime_status: () => ({ relay: 'online', model: 'online', codex: 'ready', paused: false }),
        save_settings: () => null,
        link_pebble_code: () => {
          if (linkError) throw linkError;
          return account;
        },
        list_jobs: () => {
          for (const job of state.jobs) {
            if (job.status !== 'running') continue;
            const step = job.output ? job.output.split('\n').length + 1 : 1;
            job.output += `${job.output ? '\n' : ''}step ${step} done`;
          }
          return structuredClone(state.jobs);
        },
        cancel_job: ({ id }) => {
          const job = state.jobs.find((each) => each.id === id);
          if (!job || job.status !== 'running') throw 'Job is not running';
          job.status = 'cancelled';
          return null;
        },
        retry_job: ({ id }) => {
          const job = state.jobs.find((each) => each.id === id);
          if (!job || job.status !== 'failed') throw 'Only a failed job can be retried';
          const retried = { ...job, id: `${id}-retry`, status: 'running', output: '', startedAt: job.startedAt + 60 };
          state.jobs.unshift(retried);
          return structuredClone(retried);
        },
        get_memory: () => {
          if (state.memory === undefined) throw 'Pair this Mac with your Halvorine account to use memory.md';
          return { memory: state.memory, enabled: true, updatedAt: 1765000000 };
        },
        save_memory: ({ memory }) => {
          state.saves.push(memory);
          if (failSave) throw failSave;
          state.memory = memory;
          return { memory, enabled: true, updatedAt: 1765003600 };
        },
      };
      window.__HALVORINE_INTERNALS__ = {
        async invoke(command, args) {
          const answer = answers[command];
          if (!answer) throw `Unknown command: ${command}`;
          if (loadsReleased && heldBack.has(command)) await loadsReleased;
          return answer(args);
        },
      };
    },
    { account: linkedAccount, jobs, memory, failSave, settings, linkError, holdLoads },
  );
}
