import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeCore } from '../test/fakeCore';
import { defaultSettings } from './native';
import { useAppState } from './useAppState';

async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

async function start() {
  const hook = renderHook(() => useAppState());
  await advance(0);
  return hook;
}

// The bridge's script interface is loaded on first use; load it before the clock is faked.
beforeAll(() => import('./bridge-invoke'));
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('loading', () => {
  it('merges loaded settings over the defaults, policies entry by entry', async () => {
    installFakeCore({ load_settings: { provider: 'openrouter', agentPolicies: { edit: 'allow' } } });
    const { result } = await start();
    expect(result.current.settings).toMatchObject({ provider: 'openrouter', ollamaModel: 'qwen3:8b' });
    expect(result.current.settings?.agentPolicies).toMatchObject({ edit: 'allow', destructive: 'deny' });
  });

  it('treats an unreadable account link as an unlinked account', async () => {
    installFakeCore({ account_link_status: () => Promise.reject('Keychain locked') });
    const { result } = await start();
    expect(result.current.accountLink).toEqual({ accountReady: false, watchCount: 0, watches: [] });
  });

  it('reports a failed settings load and loads again on request', async () => {
    const core = installFakeCore({ load_settings: () => Promise.reject('Settings file is not valid JSON') });
    const { result } = await start();
    expect(result.current.settings).toBeUndefined();
    expect(result.current.settingsError).toBe('Settings file is not valid JSON');
    core.answers.load_settings = defaultSettings();
    act(() => result.current.reloadSettings());
    expect(result.current.settingsError).toBeUndefined();
    await advance(0);
    expect(result.current.settings).toEqual(defaultSettings());
  });
});

describe('polls', () => {
  it('asks for the update status and the jobs at once and every 2 s', async () => {
    const core = installFakeCore();
    await start();
    expect([core.count('get_update_status'), core.count('list_jobs')]).toEqual([1, 1]);
    await advance(1999);
    expect([core.count('get_update_status'), core.count('list_jobs')]).toEqual([1, 1]);
    await advance(1);
    expect([core.count('get_update_status'), core.count('list_jobs')]).toEqual([2, 2]);
    await advance(6000);
    expect([core.count('get_update_status'), core.count('list_jobs')]).toEqual([5, 5]);
  });

  it('keeps the last update status and empties the jobs when a poll fails', async () => {
    const job = { id: 'j', prompt: 'p', workspace: '/w', status: 'running', output: '', startedAt: 1, finishedAt: null };
    const core = installFakeCore({ list_jobs: [job] });
    const { result } = await start();
    expect(result.current.jobs).toEqual([job]);
    core.answers.list_jobs = () => Promise.reject('busy');
    core.answers.get_update_status = () => Promise.reject('busy');
    await advance(2000);
    expect(result.current.jobs).toEqual([]);
    expect(result.current.updateStatus.message).toBe('Up to date');
  });

  it('keeps the held answers when a poll brings equal ones, and unchanged jobs when one job changes', async () => {
    const job = (id: string, output: string) => ({
      id, prompt: 'p', workspace: '/w', status: 'running', output, startedAt: 1, finishedAt: null,
    });
    const core = installFakeCore({ list_jobs: () => [job('b', 'x'), job('a', '')] });
    const hook = renderHook(() => useAppState());
    // The first answers arrive and settle.
    await advance(2000);
    const { result } = hook;
    const [jobs, update, status] = [result.current.jobs, result.current.updateStatus, result.current.status];
    await advance(10000);
    expect(result.current.jobs).toBe(jobs);
    expect(result.current.updateStatus).toBe(update);
    expect(result.current.status).toBe(status);

    core.answers.list_jobs = () => [job('c', ''), job('b', 'x\ny'), job('a', '')];
    await advance(2000);
    expect(result.current.jobs.map((each) => each.output)).toEqual(['', 'x\ny', '']);
    expect(result.current.jobs[2]).toBe(jobs[1]);
  });

  it('probes the runtime status once the settings are in, then every 10 s', async () => {
    let releaseSettings: (value: unknown) => void = () => {};
    const core = installFakeCore({ load_settings: () => new Promise((resolve) => (releaseSettings = resolve)) });
    const { result } = await start();
    await advance(5000);
    expect(core.count('runtime_status')).toBe(0);
    expect(result.current.status).toEqual({ relay: 'checking', model: 'checking', codex: 'checking', paused: false });
    await act(async () => releaseSettings(defaultSettings()));
    expect(core.count('runtime_status')).toBe(1);
    await advance(9999);
    expect(core.count('runtime_status')).toBe(1);
    await advance(1);
    expect(core.count('runtime_status')).toBe(2);
  });

  it('probes again at once with every settings change', async () => {
    const core = installFakeCore();
    const { result } = await start();
    await advance(4000);
    const changed = { ...result.current.settings!, weatherCity: 'Oslo' };
    await act(async () => result.current.update(changed));
    expect(core.count('runtime_status')).toBe(2);
    expect(core.argsOf('runtime_status').at(-1)).toEqual({ settings: changed });
    expect(core.argsOf('save_settings')).toEqual([{ settings: changed }]);
    // The timer started over: the next probe comes 10 s after the change, not after the load.
    await advance(6000);
    expect(core.count('runtime_status')).toBe(2);
    await advance(4000);
    expect(core.count('runtime_status')).toBe(3);
  });

  it('marks relay and model offline when a probe fails, keeping codex and paused', async () => {
    const core = installFakeCore({ runtime_status: { relay: 'online', model: 'online', codex: 'missing', paused: true } });
    const { result } = await start();
    core.answers.runtime_status = () => Promise.reject('probe failed');
    await advance(10000);
    expect(result.current.status).toEqual({ relay: 'offline', model: 'offline', codex: 'missing', paused: true });
  });
});

describe('operations', () => {
  it('goes back to the stored settings and keeps the error when the newest save fails', async () => {
    const core = installFakeCore();
    const { result } = await start();
    const loaded = result.current.settings!;
    const oslo = { ...loaded, weatherCity: 'Oslo' };
    await act(async () => result.current.update(oslo));
    expect(result.current.saveError).toBeUndefined();

    core.answers.save_settings = () => Promise.reject('No space left on device');
    await act(async () => result.current.update({ ...oslo, weatherUnits: 'imperial' }));
    expect(result.current.settings).toEqual(oslo);
    expect(result.current.saveError).toBe('No space left on device');

    core.answers.save_settings = null;
    const bergen = { ...oslo, weatherCity: 'Bergen' };
    await act(async () => result.current.update(bergen));
    expect(result.current.settings).toEqual(bergen);
    expect(result.current.saveError).toBeUndefined();
  });

  it('lets a newer waiting save decide when an older one fails', async () => {
    let failFirst: (reason: unknown) => void = () => {};
    const core = installFakeCore({ save_settings: () => new Promise((_resolve, reject) => (failFirst = reject)) });
    const { result } = await start();
    const first = { ...result.current.settings!, weatherCity: 'O' };
    const second = { ...first, weatherCity: 'Os' };
    act(() => result.current.update(first));
    act(() => result.current.update(second));
    core.answers.save_settings = null;
    await act(async () => failFirst('busy'));
    await advance(0);
    expect(core.argsOf('save_settings')).toEqual([{ settings: first }, { settings: second }]);
    expect(result.current.settings).toEqual(second);
    expect(result.current.saveError).toBeUndefined();
  });

  it('sets the paused flag only once the core has accepted it', async () => {
    const core = installFakeCore();
    const { result } = await start();
    await act(async () => result.current.togglePaused());
    expect(core.argsOf('set_paused')).toEqual([{ paused: true }]);
    expect(result.current.status.paused).toBe(true);
    core.answers.set_paused = () => Promise.reject('no');
    await act(async () => result.current.togglePaused());
    expect(core.argsOf('set_paused').at(-1)).toEqual({ paused: false });
    expect(result.current.status.paused).toBe(true);
  });

  it.each([
    ['the check answers', { state: 'current', message: 'Halvorine is up to date', downloadedBytes: 0 }, null, 'Halvorine is up to date'],
    ['the check fails', () => Promise.reject('offline'), { state: 'failed', message: 'Update failed', downloadedBytes: 0 }, 'Update failed'],
    ['both fail', () => Promise.reject('offline'), () => Promise.reject('offline'), 'Checking for a signed update…'],
  ])('shows the update result when %s', async (_name, check, fallback, shown) => {
    const core = installFakeCore();
    const { result } = await start();
    core.answers.check_and_install_update = check;
    core.answers.get_update_status = fallback ?? core.answers.get_update_status;
    await act(() => result.current.checkForUpdate());
    expect(result.current.updateStatus.message).toBe(shown);
  });

  it('shows the checking status while the check runs', async () => {
    const core = installFakeCore({ check_and_install_update: () => new Promise(() => {}) });
    const { result } = await start();
    act(() => void result.current.checkForUpdate());
    await advance(0);
    expect(result.current.updateStatus).toEqual({
      state: 'checking',
      message: 'Checking for a signed update…',
      downloadedBytes: 0,
    });
    expect(core.count('check_and_install_update')).toBe(1);
  });
});

describe('navigate event', () => {
  it.each([
    ['activity', 'activity'],
    ['settings', 'settings'],
    ['show', 'inbox'],
    ['', 'inbox'],
    [42, 'inbox'],
    [null, 'inbox'],
  ])('with detail %j shows %s', async (detail, shown) => {
    installFakeCore();
    const { result, unmount } = await start();
    act(() => {
      window.dispatchEvent(new CustomEvent('halvorine:navigate', { detail }));
    });
    expect(result.current.view).toBe(shown);
    unmount();
  });

  it('stops following the event once the root is gone', async () => {
    installFakeCore();
    const { result, unmount } = await start();
    unmount();
    window.dispatchEvent(new CustomEvent('halvorine:navigate', { detail: 'memory' }));
    expect(result.current.view).toBe('inbox');
  });
});
