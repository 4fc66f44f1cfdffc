import { describe, expect, it } from 'vitest';
import { defaultSettings } from '../../lib/native';
import type { AgentJob, Conversation, ConversationMessage, QuickAction } from '../../lib/types';
import {
  appendMessage,
  chatInputs,
  chipChoice,
  cutTitle,
  effectiveWorkspace,
  followJobs,
  jobOutcome,
  MESSAGE_BYTES,
  storable,
  userMessage,
} from './conversations';

const forty7 = 'a'.repeat(47);

describe('cutTitle', () => {
  it.each([
    ['a short text', 'Plan my week', 'Plan my week'],
    ['exactly 48 units', 'b'.repeat(48), 'b'.repeat(48)],
    ['plain text', 'c'.repeat(60), 'c'.repeat(48)],
    ['an emoji across the cut', `${forty7}😀 and more`, forty7],
    ['an emoji that ends at the cut', `${'d'.repeat(46)}😀 and more`, `${'d'.repeat(46)}😀`],
    ['a joined emoji across the cut', `${'e'.repeat(44)}👩‍👩‍👧 more`, 'e'.repeat(44)],
    ['a flag across the cut', `${'f'.repeat(45)}🇳🇴 more`, 'f'.repeat(45)],
  ])('keeps whole characters: %s', (_name, text, title) => {
    expect(cutTitle(text)).toBe(title);
    // Never half a surrogate pair: the text survives a strict UTF-8 round trip.
    expect(new TextDecoder('utf-8', { fatal: true }).decode(new TextEncoder().encode(cutTitle(text)))).toBe(title);
  });
});

describe('storable', () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;

  it.each([
    ['plain text', 'a'.repeat(MESSAGE_BYTES + 10), MESSAGE_BYTES],
    ['three-byte characters', '€'.repeat(20000), MESSAGE_BYTES - 2],
    ['an emoji across the limit', `${'a'.repeat(MESSAGE_BYTES - 2)}😀`, MESSAGE_BYTES - 2],
  ])('cuts a message over the core’s limit between characters: %s', (_name, content, kept) => {
    const long = conversation([message({ content }), message({ id: 'short', content: 'ok' })]);
    const [cut, short] = storable(long).messages;
    expect(bytes(cut.content)).toBe(kept);
    expect(content.startsWith(cut.content)).toBe(true);
    expect(short.content).toBe('ok');
  });

  it('leaves a conversation within the limit as it is', () => {
    const fits = conversation([message({ content: '€'.repeat(MESSAGE_BYTES / 3) })]);
    expect(storable(fits)).toBe(fits);
  });
});

function conversation(messages: ConversationMessage[], title = 'New conversation'): Conversation {
  return { id: 'c1', title, createdAt: 10, updatedAt: 10, messages };
}

function message(fields: Partial<ConversationMessage>): ConversationMessage {
  return { id: 'm', role: 'assistant', content: '', createdAt: 1, status: 'completed', origin: 'ollama', ...fields };
}

describe('appendMessage', () => {
  it('names the conversation after its first user message only', () => {
    const renamed = conversation([], 'Typed before the first message');
    const first = appendMessage(userMessage('x'.repeat(70)))(renamed);
    expect(first.title).toBe('x'.repeat(48));
    expect(first.updatedAt).toBeGreaterThan(10);
    const second = appendMessage(userMessage('Another question'))(first);
    expect(second.title).toBe(first.title);
  });

  it('keeps the title when an assistant message comes first', () => {
    const withNote = appendMessage(message({ content: 'Hello' }))(conversation([], 'Kept'));
    expect(withNote.title).toBe('Kept');
    expect(appendMessage(userMessage('Now me'))(withNote).title).toBe('Now me');
  });
});

describe('chatInputs', () => {
  it('sends every message but system ones, as role and content only', () => {
    const messages = [
      message({ id: 's', role: 'system', content: 'rules' }),
      message({ id: 'u', role: 'user', content: 'Hi', origin: 'mac' }),
      message({ id: 'f', content: 'I couldn’t finish that: boom', status: 'failed', jobId: 'j' }),
    ];
    expect(chatInputs(messages)).toEqual([
      { role: 'user', content: 'Hi' },
      { role: 'assistant', content: 'I couldn’t finish that: boom' },
    ]);
  });
});

describe('effectiveWorkspace', () => {
  it.each([
    ['the chosen root', '/b', ['/a', '/b'], '/b'],
    ['the first root when the choice is not approved', '/elsewhere', ['/a', '/b'], '/a'],
    ['nothing without roots', '/a', [], ''],
  ])('is %s', (_name, chosen, roots, expected) => {
    expect(effectiveWorkspace(chosen, roots)).toBe(expected);
  });
});

function job(fields: Partial<AgentJob>): AgentJob {
  return { id: 'j1', prompt: 'p', workspace: '/w', status: 'completed', output: '', startedAt: 1, ...fields };
}

describe('job follow-up', () => {
  it.each([
    ['the last four lines', job({ output: 'one\ntwo\nthree\nfour\nfive\n' }), 'completed', 'two\nthree\nfour\nfive'],
    ['a cancel', job({ status: 'cancelled', output: 'stopped' }), 'cancelled', 'stopped'],
    ['blank output', job({ status: 'failed', output: ' \n\n ' }), 'failed', 'Codex task failed.'],
    ['an unknown status', job({ status: 'queued', output: '' }), 'failed', 'Codex task queued.'],
  ])('ends a message with %s', (_name, ended, status, content) => {
    expect(jobOutcome(ended)).toEqual({ status, content });
  });

  const running = message({ id: 'r', status: 'running', origin: 'codex', jobId: 'j1', content: 'Task started' });

  it('completes running messages of ended jobs without moving updatedAt', () => {
    const list = [conversation([running]), { ...conversation([]), id: 'c2' }];
    const next = followJobs(list, [job({ output: 'done' })]);
    expect(next[0].messages[0]).toMatchObject({ status: 'completed', content: 'done', jobId: 'j1' });
    expect(next[0].updatedAt).toBe(10);
    expect(next[1]).toBe(list[1]);
  });

  it.each([
    ['the job still runs', [job({ status: 'running' })]],
    ['the job is not in the list', [job({ id: 'other' })]],
  ])('leaves the list as it is when %s', (_name, jobs) => {
    const list = [conversation([running])];
    expect(followJobs(list, jobs)).toBe(list);
  });
});

describe('chipChoice', () => {
  const [weather, , timer] = defaultSettings().quickActions;
  const codex: QuickAction = { ...weather, id: 'x', kind: 'codex', label: 'Fix tests', prompt: '', workspace: '/other' };

  it.each([
    ['a timer', timer, '/a', { mode: 'chat', workspace: '/a', input: 'Set a timer for 300 seconds' }],
    ['a weather question', weather, '/a', { mode: 'chat', workspace: '/a', input: weather.prompt }],
    ['a Codex action with its own workspace and no prompt', codex, '/a', { mode: 'codex', workspace: '/other', input: 'Fix tests' }],
  ])('fills the composer for %s', (_name, action, current, choice) => {
    expect(chipChoice(action, current)).toEqual(choice);
  });
});
