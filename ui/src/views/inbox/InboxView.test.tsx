import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../../lib/native';
import type { AgentJob, AppSettings, Conversation, RuntimeStatus } from '../../lib/types';
import { installFakeCore } from '../../test/fakeCore';
import { InboxView } from '../InboxView';

beforeAll(() => import('../../lib/bridge-invoke'));
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const status: RuntimeStatus = { relay: 'online', model: 'online', codex: 'ready', paused: false };

function settingsWith(fields: Partial<AppSettings> = {}): AppSettings {
  return { ...defaultSettings(), onboardingComplete: true, ...fields };
}

function stored(id: string, title: string, contents: string[] = []): Conversation {
  return {
    id,
    title,
    createdAt: 1,
    updatedAt: 1,
    messages: contents.map((content, index) => ({
      id: `${id}-m${index}`,
      role: index % 2 ? 'assistant' : 'user',
      content,
      createdAt: 1,
      status: 'completed',
      origin: index % 2 ? 'ollama' : 'mac',
      jobId: null,
    })),
  };
}

/** Lets answered commands and zero-delay timers run, then moves the clock on by `ms`. */
async function pass(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function showInbox({
  settings = settingsWith(),
  paused = false,
  jobs = [] as AgentJob[],
} = {}) {
  const view = render(<InboxView settings={settings} status={status} paused={paused} jobs={jobs} />);
  await pass();
  return {
    ...view,
    showJobs: async (next: AgentJob[]) => {
      view.rerender(<InboxView settings={settings} status={status} paused={paused} jobs={next} />);
      await pass();
    },
  };
}

const history = () => screen.getByRole('navigation', { name: 'Conversations' });
const messageField = () => screen.getByRole('textbox', { name: 'Message' });

function type(text: string) {
  fireEvent.change(messageField(), { target: { value: text } });
}

function click(name: string | RegExp) {
  fireEvent.click(screen.getByRole('button', { name }));
}

describe('loading', () => {
  it.each([
    ['an empty list', () => []],
    ['a failure', () => Promise.reject('Conversation store cannot be read')],
  ])('shows one fresh conversation after %s', async (_name, answer) => {
    installFakeCore({ list_conversations: answer });
    await showInbox();
    expect(within(history()).getByRole('button', { name: /messages/ })).toHaveTextContent('New conversation0 messages');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps the order received and opens the first', async () => {
    installFakeCore({ list_conversations: [stored('a', 'Newest', ['Hi']), stored('b', 'Older', ['x', 'y'])] });
    await showInbox();
    const entries = within(history()).getAllByRole('button', { name: /messages/ });
    expect(entries.map((entry) => entry.textContent)).toEqual(['Newest1 messages', 'Older2 messages']);
    expect(entries[0]).toHaveAttribute('aria-current', 'true');
    expect(screen.getByText('Hi')).toBeInTheDocument();
  });

  it('puts only the messages in and near the view into the page of a long conversation', async () => {
    const height = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(60);
    try {
      const contents = Array.from({ length: 2000 }, (_, index) => `message ${index}`);
      installFakeCore({ list_conversations: [stored('long', 'Long', contents)] });
      await showInbox();
      await pass(50);
      // jsdom cannot scroll, so the view stays at the top.
      expect(screen.getByText('message 0')).toBeInTheDocument();
      expect(screen.queryByText('message 1999')).toBeNull();
      expect(screen.getAllByText(/^message \d+$/).length).toBeLessThan(40);
    } finally {
      height.mockRestore();
    }
  });
});

describe('message content', () => {
  it.each([
    ['Markdown marks', 'Meet on **Tuesday** at `9`, see [notes](https://x.example)'],
    ['single line breaks', 'First line\nsecond line'],
    ['repeated spaces and indents', 'a   b\n    indented'],
    ['a list and a heading', '# Plan\n- one\n- two'],
  ])('shows an answer with %s exactly as written', async (_name, answer) => {
    installFakeCore({ list_conversations: [stored('a', 'Plain', ['Question', answer])] });
    await showInbox();
    const shown = screen.getByText((_content, element) => element?.textContent === answer && element.tagName === 'P');
    expect(shown.children).toHaveLength(0);
    expect(shown).toHaveAttribute('data-selectable');
  });
});

describe('a conversation at the core\'s limit', () => {
  const full = 'This conversation is full. Start a new chat to keep going.';
  const holding = (count: number) =>
    stored('long', 'Long', Array.from({ length: count }, (_, index) => `message ${index}`));

  it.each([
    [197, true],
    [198, true],
    [199, false],
    [200, false],
  ])('with %i messages lets a send through: %s', async (count, open) => {
    installFakeCore({ list_conversations: [holding(count)], save_conversation: null });
    await showInbox();
    if (open) type('One more');
    expect(screen.queryByRole('textbox', { name: 'Message' }) !== null).toBe(open);
    expect(screen.getByRole('button', { name: 'Send message' }).hasAttribute('disabled')).toBe(!open);
    expect(screen.queryByText(full) === null).toBe(open);
  });

  it('says so once a send fills it, and offers a new chat', async () => {
    const core = installFakeCore({
      list_conversations: [holding(198)],
      ask_assistant: { content: 'Done.', status: 'completed' },
      save_conversation: ({ conversation }: Record<string, unknown>) => conversation,
    });
    await showInbox();
    type('The last question');
    click('Send message');
    await pass(250);
    expect((core.argsOf('save_conversation').at(-1)?.conversation as Conversation).messages).toHaveLength(200);
    expect(screen.getByText(full)).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: 'Message' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();
    // The field that held the focus is gone: the way on has it.
    const newChat = within(screen.getByText(full).parentElement!).getByRole('button', { name: 'New chat' });
    expect(newChat).toHaveFocus();

    fireEvent.click(newChat);
    expect(screen.queryByText(full)).toBeNull();
    type('A fresh start');
    expect(screen.getByRole('button', { name: 'Send message' })).toBeEnabled();
  });
});

describe('sending a chat', () => {
  it('sends the earlier messages and the new one, shows the reply and its suggestion, and saves once', async () => {
    const suggestion = { proposedMarkdown: '# Memory\n\n- Likes tea', summary: 'Review durable details.' };
    const core = installFakeCore({
      list_conversations: [stored('a', 'Tea', ['I like tea', 'Noted.'])],
      ask_assistant: { content: 'Tea it is.', status: 'completed', memorySuggestion: suggestion },
      save_conversation: ({ conversation }: Record<string, unknown>) => conversation,
    });
    await showInbox();
    await pass(250);
    core.invoke.mockClear();

    type('  Remember: green tea  ');
    click('Send message');
    expect(messageField()).toHaveValue('');
    await pass();
    expect(core.argsOf('ask_assistant')).toEqual([
      {
        messages: [
          { role: 'user', content: 'I like tea' },
          { role: 'assistant', content: 'Noted.' },
          { role: 'user', content: 'Remember: green tea' },
        ],
      },
    ]);
    expect(screen.getByText('Tea it is.')).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Suggested memory update' })).toHaveTextContent('- Likes tea');

    // The user's message, the placeholder and the reply come within 250 ms: one save, of the end result.
    expect(core.count('save_conversation')).toBe(0);
    await pass(250);
    const saves = core.argsOf('save_conversation') as { conversation: Conversation }[];
    expect(saves).toHaveLength(1);
    expect(saves[0].conversation.messages.slice(2).map(({ role, content, status, origin }) => [role, content, status, origin])).toEqual([
      ['user', 'Remember: green tea', 'completed', 'mac'],
      ['assistant', 'Tea it is.', 'completed', 'ollama'],
    ]);
  });

  it('shows a refusal of the core in place of the placeholder', async () => {
    installFakeCore({ list_conversations: [], ask_assistant: () => Promise.reject('All agents are paused') });
    await showInbox({ settings: settingsWith({ provider: 'openrouter' }) });
    type('Hello');
    click('Send message');
    await pass();
    expect(screen.getByText('I couldn’t finish that: All agents are paused')).toBeInTheDocument();
    expect(screen.getByText('failed')).toHaveAttribute('data-variant', 'destructive');
  });

  it('patches a late reply into the conversation it was sent from', async () => {
    let answer: (reply: unknown) => void = () => {};
    installFakeCore({
      list_conversations: [],
      ask_assistant: () => new Promise((resolve) => (answer = resolve)),
      save_conversation: null,
    });
    await showInbox();
    type('First question');
    click('Send message');
    await pass();
    expect(screen.getByText('Contacting your assistant…')).toBeInTheDocument();
    expect(screen.getByText('contacting')).toHaveAttribute('data-variant', 'secondary');
    expect(screen.getByText('Ollama is thinking')).toBeInTheDocument();

    click('New chat');
    answer({ content: 'The answer', status: 'completed' });
    await pass();
    expect(screen.queryByText('The answer')).toBeNull();
    fireEvent.click(within(history()).getByRole('button', { name: /First question/ }));
    expect(screen.getByText('The answer')).toBeInTheDocument();
  });

  it('keeps the placeholder stored when the view is left before the reply', async () => {
    const core = installFakeCore({ list_conversations: [], ask_assistant: () => new Promise(() => {}), save_conversation: null });
    const { unmount } = await showInbox();
    type('Are you there?');
    click('Send message');
    await pass(100);
    unmount();
    await pass();
    const [{ conversation }] = core.argsOf('save_conversation') as { conversation: Conversation }[];
    expect(conversation.messages.map((message) => message.content)).toEqual(['Are you there?', 'Contacting your assistant…']);
  });
});

describe('the focus', () => {
  it('stays in the message field after a send, ready for the next message', async () => {
    installFakeCore({
      list_conversations: [],
      ask_assistant: { content: 'Hello.', status: 'completed' },
      save_conversation: ({ conversation }: Record<string, unknown>) => conversation,
    });
    await showInbox();
    type('Hi');
    // A keyboard user on the button: it turns disabled as the message goes.
    const send = screen.getByRole('button', { name: 'Send message' });
    send.focus();
    fireEvent.click(send);
    expect(messageField()).toHaveFocus();
    await pass(250);
    expect(screen.getByText('Hello.')).toBeInTheDocument();
    expect(messageField()).toHaveFocus();
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' })],
    ['its close button', () => click('Close')],
  ])('goes back to "Open context" when the sheet is closed with %s', async (_name, close) => {
    installFakeCore({ list_conversations: [] });
    await showInbox();
    const opener = screen.getByRole('button', { name: 'Open context' });
    opener.focus();
    fireEvent.click(opener);
    expect(screen.getByRole('dialog', { name: 'Current context' })).toBeInTheDocument();
    close();
    await pass();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(opener).toHaveFocus();
  });
});

describe('the send button', () => {
  it.each([
    ['with nothing typed', {}, '   ', 'Send message', 'Ask Halvorine anything'],
    ['while paused', { paused: true }, 'Hello', 'Send message', 'Agents are paused'],
    ['in Codex mode without approved roots', { codex: true }, 'Fix it', 'Start Codex task', 'Describe the outcome you want Codex to complete'],
  ])('is disabled %s', async (_name, options: { paused?: boolean; codex?: boolean }, text, label, placeholder) => {
    installFakeCore({ list_conversations: [] });
    await showInbox({ paused: options.paused });
    if (options.codex) click('Codex');
    type(text);
    expect(screen.getByRole('button', { name: label })).toBeDisabled();
    expect(messageField()).toHaveAttribute('placeholder', placeholder);
    if (options.codex) expect(screen.getByRole('combobox', { name: 'Workspace' })).toHaveTextContent('Choose workspace');
  });
});

describe('Codex tasks', () => {
  const settings = settingsWith({ workspaceRoots: ['/work/app', '/work/site'] });

  it('starts in the effective workspace and completes the message when the job ends', async () => {
    const core = installFakeCore({
      list_conversations: [],
      start_codex_job: ({ prompt, workspace }: Record<string, unknown>) => ({
        id: 'job-1', prompt, workspace, status: 'running', output: 'Starting Codex CLI…', startedAt: 1,
      }),
      save_conversation: null,
    });
    const view = await showInbox({ settings });
    click('Codex');
    expect(screen.getByText('Codex task')).toBeInTheDocument();
    type('Fix the build');
    click('Start Codex task');
    await pass();
    expect(core.argsOf('start_codex_job')).toEqual([{ prompt: 'Fix the build', workspace: '/work/app' }]);
    expect(
      screen.getByText(
        'Task started in /work/app. I’ll keep it running in the background; live output and cancellation are available in Activity.',
      ),
    ).toBeInTheDocument();

    const running: AgentJob = { id: 'job-1', prompt: 'Fix the build', workspace: '/work/app', status: 'running', output: '', startedAt: 1 };
    await view.showJobs([running]);
    expect(screen.getByText('Codex is working')).toBeInTheDocument();
    expect(screen.getAllByText('running')).toHaveLength(2);

    await view.showJobs([{ ...running, status: 'completed', output: 'a\nb\nc\nd\ne\n' }]);
    expect(screen.queryByText('Codex is working')).toBeNull();
    expect(screen.getByText((_, element) => element?.textContent === 'b\nc\nd\ne' && element.tagName === 'P')).toBeInTheDocument();
  });

  it('shows the page’s own error when the bridge is missing', async () => {
    await showInbox({ settings });
    click('Codex');
    type('Fix the build');
    click('Start Codex task');
    await pass();
    expect(
      screen.getByText('I couldn’t finish that: Error: Native bridge unavailable in browser preview'),
    ).toBeInTheDocument();
  });
});

describe('quick-action chips', () => {
  it('fill the composer without sending', async () => {
    const codexAction = { ...defaultSettings().quickActions[0], id: 'c', label: 'Tidy', kind: 'codex', prompt: 'Tidy up', workspace: '/not/approved' };
    const settings = settingsWith({ workspaceRoots: ['/work/app'], quickActions: [...defaultSettings().quickActions, codexAction] });
    const core = installFakeCore({ list_conversations: [] });
    await showInbox({ settings });
    const chips = screen.getByRole('group', { name: 'Quick actions' });

    fireEvent.click(within(chips).getByRole('button', { name: 'Tidy' }));
    expect(messageField()).toHaveValue('Tidy up');
    expect(screen.getByRole('combobox', { name: 'Workspace' })).toHaveTextContent('/work/app');

    fireEvent.click(within(chips).getByRole('button', { name: '5 minute timer' }));
    expect(messageField()).toHaveValue('Set a timer for 300 seconds');
    expect(screen.getByRole('button', { name: 'Send message' })).toBeEnabled();
    expect(core.count('ask_assistant') + core.count('start_codex_job')).toBe(0);
  });
});

describe('history', () => {
  it('finds conversations by title whatever the letter case', async () => {
    installFakeCore({ list_conversations: [stored('a', 'Trip to Bergen', ['x']), stored('b', 'Groceries', ['y'])] });
    await showInbox();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search history' }), { target: { value: 'bERG' } });
    expect(within(history()).getAllByRole('button', { name: /messages/ }).map((entry) => entry.textContent)).toEqual([
      'Trip to Bergen1 messages',
    ]);
  });

  it('never stores a renamed conversation without messages, and stores a renamed one once', async () => {
    const core = installFakeCore({ list_conversations: [stored('a', 'Old', ['x'])], save_conversation: null });
    await showInbox();
    await pass(250);
    core.invoke.mockClear();

    for (const title of ['N', 'Ne', 'New']) {
      fireEvent.change(screen.getByRole('textbox', { name: 'Conversation title' }), { target: { value: title } });
      await pass(100);
    }
    await pass(250);
    expect((core.argsOf('save_conversation') as { conversation: Conversation }[]).map((args) => args.conversation.title)).toEqual(['New']);

    click('New chat');
    fireEvent.change(screen.getByRole('textbox', { name: 'Conversation title' }), { target: { value: 'Empty' } });
    await pass(500);
    expect(core.count('save_conversation')).toBe(1);
  });

  it.each([
    ['succeeds', null, ['Second']],
    ['fails', () => Promise.reject('Store cannot be written'), ['First', 'Second']],
  ])('deletes the open conversation only when the core %s', async (_name, answer, left) => {
    installFakeCore({
      list_conversations: [stored('a', 'First', ['x']), stored('b', 'Second', ['y'])],
      delete_conversation: answer,
      save_conversation: null,
    });
    await showInbox();
    click('Delete conversation');
    await pass();
    const titles = within(history()).getAllByRole('button', { name: /messages/ }).map((entry) => entry.textContent);
    expect(titles).toEqual(left.map((title) => `${title}1 messages`));
    expect(within(history()).getAllByRole('button', { name: /messages/ })[0]).toHaveAttribute('aria-current', 'true');
  });

  it('gives an emptied list one new conversation', async () => {
    installFakeCore({ list_conversations: [stored('a', 'Only', ['x'])], delete_conversation: null, save_conversation: null });
    await showInbox();
    click('Delete conversation');
    await pass();
    expect(within(history()).getByRole('button', { name: /messages/ })).toHaveTextContent('New conversation0 messages');
  });
});

describe('memory suggestion', () => {
  const reply = {
    content: 'Sure.',
    status: 'completed',
    memorySuggestion: { proposedMarkdown: '# Memory\n- Name: Ada', summary: 'Review durable details.' },
  };

  it.each([
    ['saving succeeds', null, false],
    ['saving fails', () => Promise.reject('No paired relay link'), true],
  ])('Accept removes the card only when %s', async (_name, answer, cardStays) => {
    const core = installFakeCore({ list_conversations: [], ask_assistant: reply, save_memory: answer, save_conversation: null });
    await showInbox();
    type('My name is Ada');
    click('Send message');
    await pass();
    click('Accept');
    await pass();
    expect(core.argsOf('save_memory')).toEqual([{ memory: '# Memory\n- Name: Ada' }]);
    expect(screen.queryByRole('region', { name: 'Suggested memory update' }) !== null).toBe(cardStays);
  });

  it('Dismiss removes the card without saving', async () => {
    const core = installFakeCore({ list_conversations: [], ask_assistant: reply, save_conversation: null });
    await showInbox();
    type('My name is Ada');
    click('Send message');
    await pass();
    click('Dismiss');
    expect(screen.queryByRole('region', { name: 'Suggested memory update' })).toBeNull();
    expect(core.count('save_memory')).toBe(0);
  });
});

describe('context sheet', () => {
  it('sums up the route, Codex, the workspaces and the running jobs', async () => {
    installFakeCore({ list_conversations: [] });
    const jobs = ['running', 'completed', 'running'].map((state, index) => ({
      id: `j${index}`, prompt: 'p', workspace: '/w', status: state, output: '', startedAt: 1,
    }));
    await showInbox({ settings: settingsWith({ provider: 'openrouter', workspaceRoots: ['/a'] }), jobs });
    click('Open context');
    const sheet = screen.getByRole('dialog', { name: 'Current context' });
    const rows = within(sheet).getAllByRole('term').map((term) => [term.textContent, term.nextSibling?.textContent]);
    expect(rows).toEqual([
      ['AI route', 'Halvorine Cloud'],
      ['Codex', 'ready'],
      ['Workspaces', '1 approved'],
      ['Active jobs', '2'],
    ]);
  });
});
