import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, describe, expect, it } from 'vitest';
import { installFakeCore } from '../test/fakeCore';
import type { MemoryDocument, RuntimeStatus } from '../lib/types';
import { MemoryView } from './MemoryView';

beforeAll(() => import('../lib/bridge-invoke'));

const status: RuntimeStatus = { relay: 'online', model: 'online', codex: 'ready', paused: false };
const stored: MemoryDocument = { memory: '# Memory\n\n## Preferences\n- Tea, no sugar\n', enabled: true, updatedAt: 1765000000 };

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

async function showLoaded(overrides: Record<string, unknown> = {}) {
  const core = installFakeCore({ get_memory: stored, ...overrides });
  render(<MemoryView status={status} paused={false} />);
  const editor = (await screen.findByLabelText('memory.md editor')) as HTMLTextAreaElement;
  return { core, editor };
}

const saveButton = () => screen.getByRole('button', { name: /Save memory/ });

describe('MemoryView loading', () => {
  it('shows a spinner, then the document with its outline, counts and date', async () => {
    const answer = deferred<MemoryDocument>();
    installFakeCore({ get_memory: () => answer.promise });
    render(<MemoryView status={status} paused={false} />);
    expect(screen.getByRole('status', { name: 'Loading' })).toBeInTheDocument();
    await act(async () => answer.resolve(stored));
    expect(screen.getByLabelText('memory.md editor')).toHaveValue(stored.memory);
    expect(screen.getByText('Saved')).toBeInTheDocument();
    expect(screen.getByTestId('memory-counts')).toHaveTextContent(/^41 \/ 16,000 bytes · 8 words$/);
    expect(screen.getByText(/^Loaded /)).toBeInTheDocument();
    const outline = screen.getByRole('navigation', { name: 'Outline' });
    expect([...outline.querySelectorAll('button')].map((entry) => entry.textContent)).toEqual(['Memory', 'Preferences']);
    expect(saveButton()).toBeDisabled();
  });

  it('shows an empty document as encrypted account memory without headings', async () => {
    await showLoaded({ get_memory: { memory: '', enabled: false, updatedAt: 0 } });
    expect(screen.getByText('Encrypted account memory')).toBeInTheDocument();
    expect(screen.getByText('Add headings to navigate this note.')).toBeInTheDocument();
  });

  it('shows a failed load with its text and loads again on Try again', async () => {
    const core = installFakeCore({ get_memory: () => Promise.reject('Pair this computer with your Halvorine account to use memory.md') });
    render(<MemoryView status={status} paused={false} />);
    expect(await screen.findByText('Memory is unavailable')).toBeInTheDocument();
    expect(screen.getByText('Pair this computer with your Halvorine account to use memory.md')).toBeInTheDocument();
    core.answers.get_memory = stored;
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByLabelText('memory.md editor')).toHaveValue(stored.memory);
  });

  it('shows the browser preview error with the page prefix', async () => {
    render(<MemoryView status={status} paused={false} />);
    expect(await screen.findByText('Error: Native bridge unavailable in browser preview')).toBeInTheDocument();
  });
});

describe('MemoryView saving', () => {
  it('saves the edited text and takes over the document the core returns', async () => {
    const { core, editor } = await showLoaded({
      save_memory: ({ memory }: Record<string, unknown>) => ({ memory, enabled: true, updatedAt: 0 }),
    });
    await userEvent.type(editor, 'Walks at 7.');
    expect(screen.getByText('Unsaved changes')).toBeInTheDocument();
    await userEvent.click(saveButton());
    await screen.findByText('Saved');
    expect(core.argsOf('save_memory')).toEqual([{ memory: `${stored.memory}Walks at 7.` }]);
    expect(screen.getByText('Encrypted account memory')).toBeInTheDocument();
  });

  it('keeps the editor and the unsaved text when a save fails, with the error beside it', async () => {
    const { core, editor } = await showLoaded({ save_memory: () => Promise.reject('Memory could not be saved (502 Bad Gateway)') });
    await userEvent.type(editor, 'Keep me');
    await userEvent.click(saveButton());
    expect(await screen.findByRole('alert')).toHaveTextContent('Memory could not be saved (502 Bad Gateway)');
    expect(screen.getByLabelText('memory.md editor')).toHaveValue(`${stored.memory}Keep me`);
    expect(screen.getByText('Unsaved changes')).toBeInTheDocument();
    expect(screen.queryByText('Memory is unavailable')).toBeNull();

    core.answers.save_memory = { ...stored, memory: `${stored.memory}Keep me` };
    await userEvent.click(saveButton());
    await screen.findByText('Saved');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps what was typed while a save was on its way', async () => {
    const answer = deferred<MemoryDocument>();
    const { editor } = await showLoaded({ save_memory: () => answer.promise });
    await userEvent.type(editor, 'A');
    await userEvent.click(saveButton());
    expect(saveButton()).toBeDisabled();
    await userEvent.type(editor, 'B');
    await act(async () => answer.resolve({ ...stored, memory: `${stored.memory}A` }));
    expect(editor).toHaveValue(`${stored.memory}AB`);
    expect(screen.getByText('Unsaved changes')).toBeInTheDocument();
  });

  it.each([
    ['Control-S', { ctrlKey: true, key: 's' }, 1],
    ['Command-Shift-S', { metaKey: true, shiftKey: true, key: 'S' }, 1],
    ['S alone', { key: 's' }, 0],
  ])('%s saves as the button does', async (_name, keys, saves) => {
    const { core, editor } = await showLoaded({ save_memory: stored });
    fireEvent.change(editor, { target: { value: 'Changed' } });
    const event = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(saves === 1);
    await waitFor(() => expect(core.count('save_memory')).toBe(saves));
  });

  it.each([
    ['over 16000 bytes', '€'.repeat(5334), '16,002 / 16,000 bytes'],
    ['only white space', '  \n\n ', '5 / 16,000 bytes'],
  ])('cannot save a text %s, by button or key', async (_name, text, counts) => {
    const { core, editor } = await showLoaded({ save_memory: stored });
    fireEvent.change(editor, { target: { value: text } });
    expect(screen.getByTestId('memory-counts')).toHaveTextContent(counts);
    expect(saveButton()).toBeDisabled();
    fireEvent.keyDown(window, { ctrlKey: true, key: 's' });
    await new Promise((settle) => setTimeout(settle, 20));
    expect(core.count('save_memory')).toBe(0);
  });
});

describe('MemoryView editing', () => {
  it('wraps the selection in bold and selects the inner text', async () => {
    const { editor } = await showLoaded();
    editor.setSelectionRange(2, 8);
    await userEvent.click(screen.getByRole('button', { name: 'B' }));
    expect(editor).toHaveValue(stored.memory.replace('Memory', '**Memory**'));
    await waitFor(() => expect(document.activeElement).toBe(editor));
    expect([editor.selectionStart, editor.selectionEnd]).toEqual([4, 10]);
  });

  it('jumps to a heading, but from the preview only opens the editor', async () => {
    await showLoaded();
    await userEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(screen.queryByLabelText('memory.md editor')).toBeNull();
    expect(screen.getByRole('heading', { level: 2, name: 'Preferences' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'B' }));
    const preferences = () => screen.getByRole('navigation', { name: 'Outline' }).querySelectorAll('button')[1];
    await userEvent.click(preferences());
    const editor = screen.getByLabelText('memory.md editor') as HTMLTextAreaElement;
    expect(editor).toHaveValue(stored.memory);
    expect(screen.getByRole('button', { name: 'Edit' })).toHaveAttribute('aria-pressed', 'true');
    expect(document.activeElement).not.toBe(editor);
    await userEvent.click(preferences());
    expect(document.activeElement).toBe(editor);
    expect(editor.selectionStart).toBe('# Memory\n\n'.length);
  });

  it('hides and shows the outline', async () => {
    await showLoaded();
    const toggle = screen.getByRole('button', { name: 'Toggle outline' });
    expect(toggle).toHaveAttribute('data-variant', 'secondary');
    await userEvent.click(toggle);
    expect(screen.queryByRole('navigation', { name: 'Outline' })).toBeNull();
    expect(toggle).toHaveAttribute('data-variant', 'ghost');
  });

  it('resets to the template without saving it', async () => {
    const { core, editor } = await showLoaded();
    await userEvent.click(screen.getByRole('button', { name: 'Reset template' }));
    expect(editor.value.startsWith('# Memory\n\n## Identity\n')).toBe(true);
    expect(screen.getByText('Unsaved changes')).toBeInTheDocument();
    expect(core.count('save_memory')).toBe(0);
  });

  it('renders raw HTML in the preview as text', async () => {
    await showLoaded({ get_memory: { ...stored, memory: '<b>bold?</b> and ~~gone~~' } });
    const preview = document.querySelector('.memory-preview')!;
    expect(preview.querySelector('b')).toBeNull();
    expect(preview.textContent).toContain('<b>bold?</b>');
    expect(preview.querySelector('del')).toHaveTextContent('gone');
  });
});
