import { afterEach, describe, expect, it, vi } from 'vitest';
import * as native from './native';
import type { Conversation, ConversationMessage } from './types';

function installBridge(answer: (command: string, args: Record<string, unknown>) => unknown = () => null) {
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => answer(command, args));
  window.__HALVORINE_INTERNALS__ = { invoke };
  return invoke;
}

const settings = native.defaultSettings();
const conversation: Conversation = { id: 'c1', title: 'Hi', createdAt: 1, updatedAt: 2, messages: [] };

// Every wrapper, called with sample arguments, and what the core must receive.
const calls: Array<[string, () => Promise<unknown>, Record<string, unknown>]> = [
  ['load_settings', () => native.loadSettings(), {}],
  ['save_settings', () => native.saveSettings(settings), { settings }],
  ['runtime_status', () => native.runtimeStatus(settings), { settings }],
  ['get_update_status', () => native.getUpdateStatus(), {}],
  ['check_and_install_update', () => native.checkAndInstallUpdate(), {}],
  ['ask_assistant', () => native.askAssistant([{ role: 'user', content: 'hi' }]), { messages: [{ role: 'user', content: 'hi' }] }],
  ['list_conversations', () => native.listConversations(), {}],
  ['save_conversation', () => native.saveConversation(conversation), { conversation }],
  ['delete_conversation', () => native.deleteConversation('c1'), { id: 'c1' }],
  ['get_memory', () => native.getMemory(), {}],
  ['save_memory', () => native.saveMemory('# Memory'), { memory: '# Memory' }],
  ['save_quick_actions', () => native.saveQuickActions(settings.quickActions), { actions: settings.quickActions }],
  ['start_codex_job', () => native.startCodexJob('fix it', '/ws'), { prompt: 'fix it', workspace: '/ws' }],
  ['list_jobs', () => native.listJobs(), {}],
  ['cancel_job', () => native.cancelJob('j1'), { id: 'j1' }],
  ['retry_job', () => native.retryJob('j1'), { id: 'j1' }],
  ['set_paused', () => native.setPaused(true), { paused: true }],
  ['account_link_status', () => native.accountLinkStatus(), {}],
  ['link_pebble_code', () => native.linkPebbleCode('https://relay', 'ABCD2345'), { relayUrl: 'https://relay', linkCode: 'ABCD2345' }],
];

describe('wrappers with the desktop bridge', () => {
  it.each(calls)('%s sends its arguments under their exact keys', async (command, call, args) => {
    const invoke = installBridge(() => ({ answered: command }));
    await expect(call()).resolves.toEqual({ answered: command });
    expect(invoke).toHaveBeenCalledExactlyOnceWith(command, args);
  });

  it('passes the core error text through unchanged', async () => {
    installBridge(() => {
      throw 'Task not found';
    });
    const failure = await native.cancelJob('nope').catch((error: unknown) => error);
    expect(native.errorText(failure)).toBe('Task not found');
  });

  it('an answer handed back again as the held value cannot carry an edit made to the first', async () => {
    // As the program's script does when the core answers "same": the very object it gave before.
    const message: ConversationMessage = {
      id: 'm1', role: 'user', content: 'Hi', createdAt: 1, status: 'completed', origin: 'mac',
    };
    const held: Conversation[] = [{ ...conversation, messages: [message] }];
    installBridge(() => held);
    const first = await native.listConversations();
    const edits = [
      () => (first[0].title = 'Edited'),
      () => (first[0].messages[0].content = 'Edited'),
      () => first[0].messages.push({ ...message, id: 'm2' }),
      () => first.pop(),
    ];
    for (const edit of edits) expect(edit).toThrow(TypeError);
    expect(await native.listConversations()).toEqual([{ ...conversation, messages: [message] }]);
  });

  it('checks for the bridge on every call', async () => {
    await expect(native.getMemory()).rejects.toThrow('Native bridge unavailable in browser preview');
    installBridge(() => ({ memory: '', enabled: true, updatedAt: 0 }));
    await expect(native.getMemory()).resolves.toMatchObject({ enabled: true });
    delete window.__HALVORINE_INTERNALS__;
    await expect(native.getMemory()).rejects.toThrow('Native bridge unavailable in browser preview');
  });
});

describe('browser preview', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['get_memory', () => native.getMemory()],
    ['save_memory', () => native.saveMemory('x')],
    ['save_quick_actions', () => native.saveQuickActions([])],
    ['start_codex_job', () => native.startCodexJob('p', '/w')],
    ['cancel_job', () => native.cancelJob('j')],
  ])('%s fails with the page error shown after "Error: "', async (_command, call) => {
    const failure = await call().catch((error: unknown) => error);
    expect(native.errorText(failure)).toBe('Error: Native bridge unavailable in browser preview');
  });

  it('refuses a retry with its own text', async () => {
    const failure = await native.retryJob('j').catch((error: unknown) => error);
    expect(native.errorText(failure)).toBe('Error: Codex jobs require the desktop runtime.');
  });

  it('keeps settings in local storage', async () => {
    await expect(native.loadSettings()).resolves.toEqual(native.defaultSettings());
    const changed = { ...native.defaultSettings(), weatherCity: 'Oslo' };
    await native.saveSettings(changed);
    expect(JSON.parse(localStorage.getItem('halvorine.settings')!)).toEqual(changed);
    await expect(native.loadSettings()).resolves.toEqual(changed);
  });

  it('fails reading a stored value that is not JSON', async () => {
    localStorage.setItem('halvorine.settings', '{broken');
    await expect(native.loadSettings()).rejects.toThrow(SyntaxError);
  });

  it('keeps conversations in save order, a saved one moving to the end', async () => {
    const a = { ...conversation, id: 'a' };
    const b = { ...conversation, id: 'b' };
    await expect(native.listConversations()).resolves.toEqual([]);
    localStorage.setItem('halvorine.preview.conversations', '');
    await expect(native.listConversations()).resolves.toEqual([]);
    await native.saveConversation(a);
    await native.saveConversation(b);
    const renamed = { ...a, title: 'Renamed' };
    await expect(native.saveConversation(renamed)).resolves.toBe(renamed);
    await expect(native.listConversations()).resolves.toEqual([b, renamed]);
    await native.deleteConversation('b');
    await expect(native.listConversations()).resolves.toEqual([renamed]);
  });

  it('links any code to one preview watch and keeps it', async () => {
    await expect(native.accountLinkStatus()).resolves.toEqual({ accountReady: false, watchCount: 0, watches: [] });
    vi.useFakeTimers({ now: 1_700_000_000_500 });
    const linked = await native.linkPebbleCode('https://relay', '');
    expect(linked).toMatchObject({ accountReady: true, watchCount: 1 });
    expect(linked.watches).toHaveLength(1);
    expect(linked.watches[0]).toMatchObject({ label: 'Preview Pebble', linkedAt: 1_700_000_000 });
    expect(linked.watches[0].deviceId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await expect(native.accountLinkStatus()).resolves.toEqual(linked);
  });

  it('answers chat after a pause with the last message echoed', async () => {
    vi.useFakeTimers();
    const reply = native.askAssistant([
      { role: 'user', content: 'first' },
      { role: 'user', content: 'second' },
    ]);
    let settled = false;
    void reply.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(649);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(reply).resolves.toEqual({ content: 'Preview reply: second', status: 'completed' });
    const empty = native.askAssistant([]);
    await vi.advanceTimersByTimeAsync(650);
    await expect(empty).resolves.toEqual({ content: 'Preview reply: ', status: 'completed' });
  });

  it('answers status, updates, jobs and pause without the core', async () => {
    await expect(native.runtimeStatus(native.defaultSettings())).resolves.toEqual({
      relay: 'online',
      model: 'online',
      codex: 'ready',
      paused: false,
    });
    const updateStatus = { state: 'current', message: 'Browser preview does not install app updates', downloadedBytes: 0 };
    await expect(native.getUpdateStatus()).resolves.toStrictEqual(updateStatus);
    await expect(native.checkAndInstallUpdate()).resolves.toStrictEqual(updateStatus);
    await expect(native.listJobs()).resolves.toEqual([]);
    await expect(native.setPaused(true)).resolves.toBeUndefined();
  });
});

describe('settings defaults and merge', () => {
  it('gives a fresh object each time', () => {
    const first = native.defaultSettings();
    first.quickActions.pop();
    first.agentPolicies.read = 'deny';
    expect(native.defaultSettings().quickActions).toHaveLength(3);
    expect(native.defaultSettings().agentPolicies.read).toBe('allow');
  });

  it('lists its keys in the order the page writes them', () => {
    expect(Object.keys(native.defaultSettings())).toEqual([
      'relayUrl', 'provider', 'ollamaUrl', 'ollamaModel', 'workspaceRoots', 'autonomous',
      'backgroundSync', 'automaticUpdates', 'responseStyle', 'quickActions', 'defaultRemoteWorkspace',
      'completionNotifications', 'weatherCity', 'weatherUnits', 'mirrorClockAlerts',
      'macClockNotifications', 'onboardingComplete', 'agentPolicies',
    ]);
  });

  it.each([
    ['a loaded map without destructive', { agentPolicies: { edit: 'allow' } }, { edit: 'allow', destructive: 'deny', read: 'allow' }],
    ['no map', {}, { edit: 'ask', destructive: 'deny' }],
    ['a null map', { agentPolicies: null }, { edit: 'ask', destructive: 'deny' }],
    ['an extra capability', { agentPolicies: { custom: 'allow' } }, { custom: 'allow', terminal: 'ask' }],
  ])('merges agent policies entry by entry: %s', (_name, loaded, expected) => {
    const merged = native.mergeSettings(loaded as never);
    expect(merged.agentPolicies).toMatchObject(expected);
  });

  it('takes every loaded key over the default, the quick actions whole', () => {
    const merged = native.mergeSettings({ provider: 'openrouter', quickActions: [], onboardingComplete: true });
    expect(merged).toMatchObject({ provider: 'openrouter', quickActions: [], onboardingComplete: true, ollamaModel: 'qwen3:8b' });
  });
});
