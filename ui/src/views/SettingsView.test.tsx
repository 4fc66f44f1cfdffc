import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../lib/native';
import type { AppSettings, QuickAction, UpdateStatus } from '../lib/types';
import { useQuickActionsDraft } from '../lib/useQuickActionsDraft';
import { deferred } from '../test/deferred';
import { installFakeCore } from '../test/fakeCore';
import { choose } from '../test/select';
import { App } from '../App';
import { SettingsView } from './SettingsView';

beforeAll(() => import('../lib/bridge-invoke'));

const online = { relay: 'online', model: 'online', codex: 'ready', paused: false } as const;
const current: UpdateStatus = { state: 'current', message: 'Halvorine is up to date', downloadedBytes: 0 };

function action(id: string, patch: Partial<QuickAction> = {}): QuickAction {
  return { id, label: id, kind: 'chat', prompt: '', workspace: '', durationSeconds: 0, confirm: false, showOnPebble: false, ...patch };
}

/** The view under a root that keeps the settings as `App` does; `saved` records every update. */
function renderSettings(patch: Partial<AppSettings> = {}, updateStatus = current) {
  const saved = vi.fn<(settings: AppSettings) => void>();
  const checkForUpdate = vi.fn(async () => {});
  function Root() {
    const [settings, setSettings] = useState<AppSettings>({ ...defaultSettings(), ...patch });
    const update = (next: AppSettings) => {
      setSettings(next);
      saved(next);
    };
    const quickActions = useQuickActionsDraft(settings, update);
    return (
      <SettingsView
        settings={settings}
        update={update}
        quickActions={quickActions}
        status={online}
        paused={false}
        updateStatus={updateStatus}
        checkForUpdate={checkForUpdate}
      />
    );
  }
  const view = render(<Root />);
  const last = () => saved.mock.lastCall?.[0];
  return { ...view, saved, last, checkForUpdate };
}

const openTab = (name: string) => userEvent.click(screen.getByRole('tab', { name }));

describe('general tab', () => {
  it.each([
    ['Background device sync', 'backgroundSync', false],
    ['Alert on every Pebble', 'mirrorClockAlerts', true],
    ['Clock alerts on this computer', 'macClockNotifications', false],
    ['Automatic app updates', 'automaticUpdates', false],
    ['Completion notifications', 'completionNotifications', false],
  ] as const)('the switch "%s" writes %s at once', async (label, key, value) => {
    const { last } = renderSettings();
    await userEvent.click(screen.getByRole('switch', { name: label }));
    expect(last()?.[key]).toBe(value);
  });

  it('writes the city on every keystroke and keeps the other settings', async () => {
    const { saved, last } = renderSettings({ weatherUnits: 'imperial' });
    await userEvent.type(screen.getByLabelText('Weather fallback city'), 'Oslo');
    expect(saved.mock.calls.map(([settings]) => settings.weatherCity)).toEqual(['O', 'Os', 'Osl', 'Oslo']);
    expect(last()?.weatherUnits).toBe('imperial');
    expect(screen.getByLabelText('Weather fallback city')).toHaveAttribute('id', 'weather-city');
  });

  it.each([
    [{ responseStyle: 'verbose' }, 'Response style', 'Balanced'],
    [{ responseStyle: 'detailed' }, 'Response style', 'Detailed'],
    [{ weatherUnits: 'kelvin' }, 'Weather units', 'Metric'],
    [{ weatherUnits: 'imperial' }, 'Weather units', 'Imperial'],
    [{ defaultRemoteWorkspace: '' }, 'Default Pebble workspace', 'Require approval on this computer'],
    [{ defaultRemoteWorkspace: '/gone' }, 'Default Pebble workspace', '/gone'],
  ])('with %o the select "%s" reads %s', (patch, label, shown) => {
    renderSettings(patch);
    expect(screen.getByRole('combobox', { name: label })).toHaveTextContent(shown);
  });

  it('chooses a default workspace among the roots and goes back to none', async () => {
    const { last } = renderSettings({ workspaceRoots: ['/work/site', '/work/app'] });
    const select = screen.getByRole('combobox', { name: 'Default Pebble workspace' });
    await choose(select, '/work/app');
    expect(last()?.defaultRemoteWorkspace).toBe('/work/app');
    await choose(select, 'Require approval on this computer');
    expect(last()?.defaultRemoteWorkspace).toBe('');
  });

  it.each([
    ['idle', true, false],
    ['checking', false, true],
    ['downloading', false, true],
    ['restarting', false, false],
    ['failed', true, false],
  ] as const)('while the update is %s "Check now" is enabled: %s, spinning: %s', (state, enabled, spinning) => {
    renderSettings({}, { state, message: 'Update status', downloadedBytes: 0 });
    const button = screen.getByRole('button', { name: /Check now/ });
    expect(button).toHaveProperty('disabled', !enabled);
    expect(within(button).queryByRole('status', { name: 'Loading' }) !== null).toBe(spinning);
  });

  it('checks for an update and tells the update state in the row', async () => {
    const { checkForUpdate } = renderSettings();
    expect(
      screen.getByText(
        'Halvorine is up to date. Signed updates wait for active tasks, install in the background, then restart Halvorine.',
      ),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: /Check now/ }));
    expect(checkForUpdate).toHaveBeenCalledOnce();
  });
});

describe('tabs', () => {
  it('opens on General every time the view opens', async () => {
    const first = renderSettings();
    await openTab('Privacy');
    expect(screen.getByText('Privacy and remote control')).toBeInTheDocument();
    first.unmount();
    renderSettings();
    expect(screen.getByRole('tab', { name: 'General' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByText('Everyday behavior')).toBeInTheDocument();
  });

  it('shows the Ollama fields only for the local provider, and keeps their values', async () => {
    const { last } = renderSettings({ ollamaModel: 'llama3:8b' });
    await openTab('AI routing');
    expect(screen.getByLabelText('Local model')).toHaveValue('llama3:8b');
    await choose(screen.getByRole('combobox', { name: 'Provider' }), 'Halvorine Cloud');
    expect(last()).toMatchObject({ provider: 'openrouter', ollamaModel: 'llama3:8b' });
    expect(screen.queryByLabelText('Local model')).toBeNull();
    expect(screen.getByRole('combobox', { name: 'Provider' })).toHaveTextContent('Halvorine Cloud');
  });

  it('sets one agent policy and keeps the others; an unknown decision reads as ask', async () => {
    const { last } = renderSettings({
      agentPolicies: { ...defaultSettings().agentPolicies, git: 'sometimes', custom: 'allow' },
    });
    await openTab('Agent access');
    const git = screen.getByTestId('policy-git');
    expect(git).toHaveTextContent('Ask every time');
    await choose(within(git).getByRole('combobox'), 'Allow in workspace');
    expect(last()?.agentPolicies).toEqual({ ...defaultSettings().agentPolicies, git: 'allow', custom: 'allow' });
    expect(screen.getByTestId('policy-git')).toHaveTextContent('Allowed in approved workspaces');
    expect(screen.getByTestId('policy-destructive')).toHaveTextContent('Denied');
  });

  it('keeps the roots text as typed and writes its trimmed, non-blank lines', async () => {
    const { last } = renderSettings({ workspaceRoots: ['/srv/one'] });
    await openTab('Workspaces');
    const roots = screen.getByLabelText('Workspace roots');
    expect(roots).toHaveValue('/srv/one');
    await userEvent.type(roots, '{Enter}{Enter}  /home/me/My Projects  {Enter}');
    expect(roots).toHaveValue('/srv/one\n\n  /home/me/My Projects  \n');
    expect(last()?.workspaceRoots).toEqual(['/srv/one', '/home/me/My Projects']);
  });

  it('turns remote agent requests off from Privacy', async () => {
    const { last } = renderSettings();
    await openTab('Privacy');
    await userEvent.click(screen.getByRole('switch', { name: 'Remote agent requests' }));
    expect(last()?.autonomous).toBe(false);
  });
});

describe('quick actions', () => {
  const labels = () => screen.getAllByRole('textbox', { name: 'Action label' }).map((field) => (field as HTMLInputElement).value);

  it('shows every keystroke at once, saves one list at a time and takes the newest answer', async () => {
    const answers: Array<ReturnType<typeof deferred<QuickAction[]>>> = [];
    const core = installFakeCore({
      save_quick_actions: () => {
        answers.push(deferred<QuickAction[]>());
        return answers.at(-1)!.promise;
      },
    });
    const { last } = renderSettings({ quickActions: [action('a', { label: 'Tea' })] });
    await openTab('Quick actions');
    await userEvent.type(screen.getByRole('textbox', { name: 'Action label' }), 's!');
    expect(labels()).toEqual(['Teas!']);
    const sent = () => core.argsOf('save_quick_actions').map(({ actions }) => (actions as QuickAction[])[0].label);
    expect(sent()).toEqual(['Teas']);

    // Meanwhile another setting changes; the answer must not undo it.
    await openTab('Privacy');
    await userEvent.click(screen.getByRole('switch', { name: 'Remote agent requests' }));
    await openTab('Quick actions');

    await act(async () => answers[0].resolve([action('a', { label: 'Teas' })]));
    expect(sent()).toEqual(['Teas', 'Teas!']);
    expect(labels()).toEqual(['Teas!']);
    await act(async () => answers[1].resolve([action('a', { label: 'Teas!' })]));
    expect(last()).toMatchObject({ autonomous: false, quickActions: [{ label: 'Teas!' }] });
    expect(labels()).toEqual(['Teas!']);
  });

  it('puts a refused change back and says why', async () => {
    const pinned = Array.from({ length: 5 }, (_, index) => action(`p${index}`, { showOnPebble: true }));
    installFakeCore({
      save_quick_actions: ({ actions }: Record<string, unknown>) => {
        const list = actions as QuickAction[];
        if (list.filter((entry) => entry.showOnPebble).length > 5)
          return Promise.reject('Use at most 12 actions and pin at most 5 to Pebble');
        return list;
      },
    });
    const { saved } = renderSettings({ quickActions: [...pinned, action('sixth')] });
    await openTab('Quick actions');
    const sixth = screen.getAllByTestId('quick-action')[5];
    await userEvent.click(within(sixth).getByRole('switch', { name: 'Pebble' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Use at most 12 actions and pin at most 5 to Pebble');
    expect(within(screen.getAllByTestId('quick-action')[5]).getByRole('switch')).not.toBeChecked();
    expect(saved).not.toHaveBeenCalled();

    await userEvent.type(screen.getAllByRole('textbox', { name: 'Action label' })[0], 'x');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('limits the list to 12, adds a new chat action and deletes by row', async () => {
    installFakeCore({ save_quick_actions: ({ actions }: Record<string, unknown>) => actions });
    const { last } = renderSettings({ quickActions: Array.from({ length: 12 }, (_, index) => action(`q${index}`)) });
    await openTab('Quick actions');
    const add = screen.getByRole('button', { name: 'Add action' });
    expect(add).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: 'Delete q3' }));
    expect(last()?.quickActions.map((entry) => entry.id)).not.toContain('q3');
    expect(add).toBeEnabled();
    await userEvent.click(add);
    const added = last()?.quickActions.at(-1);
    expect(added).toMatchObject({
      label: 'New action', kind: 'chat', prompt: '', workspace: '', durationSeconds: 300, confirm: false, showOnPebble: false,
    });
    expect(added?.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(add).toBeDisabled();
  });

  it('a timer keeps its duration and has no prompt; codex asks for a task', async () => {
    installFakeCore({ save_quick_actions: ({ actions }: Record<string, unknown>) => actions });
    const { last } = renderSettings({ quickActions: [action('t', { durationSeconds: 300, prompt: 'hello' })] });
    await openTab('Quick actions');
    const kind = screen.getByRole('combobox', { name: 'Action kind' });
    await choose(kind, 'timer');
    expect(last()?.quickActions[0]).toMatchObject({ kind: 'timer', durationSeconds: 300, prompt: 'hello' });
    expect(screen.getByRole('textbox', { name: 'Action prompt' })).toBeDisabled();
    await choose(kind, 'codex');
    expect(screen.getByRole('textbox', { name: 'Action prompt' })).toHaveAttribute('placeholder', 'Describe the Codex task');
  });
});

describe('settings in the window', () => {
  const navigate = (view: string) =>
    act(() => {
      window.dispatchEvent(new CustomEvent('halvorine:navigate', { detail: view }));
    });

  it('saves one settings object at a time, the newest last', async () => {
    const answers: Array<ReturnType<typeof deferred<null>>> = [];
    const core = installFakeCore({
      save_settings: () => {
        answers.push(deferred<null>());
        return answers.at(-1)!.promise;
      },
    });
    render(<App />);
    await screen.findByTestId('app-shell');
    navigate('settings');
    await userEvent.type(screen.getByLabelText('Weather fallback city'), 'Oslo');
    expect(screen.getByLabelText('Weather fallback city')).toHaveValue('Oslo');
    const cities = () => core.argsOf('save_settings').map(({ settings }) => (settings as AppSettings).weatherCity);
    expect(cities()).toEqual(['O']);
    await act(async () => answers[0].resolve(null));
    expect(cities()).toEqual(['O', 'Oslo']);
    await act(async () => answers[1].reject('No space left on device'));
    expect(cities()).toEqual(['O', 'Oslo']);
    // The window shows what the core stored, and why the rest was not.
    expect(screen.getByLabelText('Weather fallback city')).toHaveValue('O');
    expect(screen.getByRole('tabpanel')).toHaveTextContent('No space left on device');
    expect(screen.getByRole('alert')).toHaveTextContent('Not saved: No space left on device');
  });

  it('lands a quick-action save that outlives the view on the settings as they are then', async () => {
    const answer = deferred<QuickAction[]>();
    const core = installFakeCore({
      load_settings: { ...defaultSettings(), onboardingComplete: true, quickActions: [action('a', { label: 'Tea' })] },
      save_quick_actions: () => answer.promise,
    });
    render(<App />);
    await screen.findByTestId('app-shell');
    navigate('settings');
    await openTab('Quick actions');
    await userEvent.type(screen.getByRole('textbox', { name: 'Action label' }), 's');
    navigate('inbox');
    navigate('settings');
    await userEvent.type(screen.getByLabelText('Weather fallback city'), 'Rome');
    await openTab('Quick actions');
    expect(screen.getByRole('textbox', { name: 'Action label' })).toHaveValue('Teas');

    await act(async () => answer.resolve([action('a', { label: 'Teas' })]));
    const last = core.argsOf('save_settings').at(-1)?.settings as AppSettings;
    expect(last).toMatchObject({ weatherCity: 'Rome', quickActions: [{ label: 'Teas' }] });
    expect(core.count('save_quick_actions')).toBe(1);
  });
});
