import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, describe, expect, it } from 'vitest';
import { App } from './App';
import { defaultSettings } from './lib/native';
import { installFakeCore } from './test/fakeCore';

beforeAll(() => import('./lib/bridge-invoke'));

const linked = { accountReady: true, watchCount: 1, watches: [{ deviceId: 'w', label: 'P', linkedAt: 1 }] };

describe('what fills the window', () => {
  it('shows the loading screen until both loads have answered', async () => {
    installFakeCore({ account_link_status: () => new Promise(() => {}) });
    render(<App />);
    expect(await screen.findByText('Assembling Halvorine')).toBeInTheDocument();
    expect(screen.getByRole('img', { name: 'Halvorine active' })).toHaveClass('spectral-orb', 'is-active');
  });

  it.each([
    ['onboarding not complete', 'onboarding', { onboardingComplete: false }, linked],
    ['no account', 'onboarding', { onboardingComplete: true }, { accountReady: false, watchCount: 0, watches: [] }],
    ['an account without a watch', 'onboarding', { onboardingComplete: true }, { accountReady: true, watchCount: 0, watches: [] }],
    ['everything ready', 'app-shell', { onboardingComplete: true }, linked],
  ])('with %s shows the %s', async (_name, shown, settings, accountLink) => {
    installFakeCore({ load_settings: { ...defaultSettings(), ...settings }, account_link_status: accountLink });
    render(<App />);
    expect(await screen.findByTestId(shown)).toBeInTheDocument();
  });

  it('shows a failed settings load with its text and tries again', async () => {
    const core = installFakeCore({ load_settings: () => Promise.reject('Settings file is not valid JSON') });
    render(<App />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Settings file is not valid JSON');
    core.answers.load_settings = { ...defaultSettings(), onboardingComplete: true };
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByTestId('app-shell')).toBeInTheDocument();
  });
});

describe('shell', () => {
  it('switches views from the rail and the navigate event', async () => {
    installFakeCore();
    render(<App />);
    const rail = await screen.findByTestId('rail');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Inbox');
    await userEvent.click(within(rail).getByRole('button', { name: 'Devices' }));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Devices');
    act(() => {
      window.dispatchEvent(new CustomEvent('halvorine:navigate', { detail: 'activity' }));
    });
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Activity');
    expect(screen.getByText('Computer agents')).toBeInTheDocument();
  });

  it.each([
    ['checking', { relay: 'checking', model: 'checking', codex: 'checking', paused: false }, ['Offline', 'AI ready']],
    ['online', { relay: 'online', model: 'online', codex: 'ready', paused: false }, ['Relay', 'AI ready']],
    ['model offline', { relay: 'online', model: 'offline', codex: 'ready', paused: false }, ['Relay', 'AI ready']],
    ['paused', { relay: 'offline', model: 'online', codex: 'ready', paused: true }, ['Offline', 'Paused']],
  ])('labels the header badges when %s', async (_name, runtime, labels) => {
    installFakeCore({ runtime_status: runtime.relay === 'checking' ? () => new Promise(() => {}) : runtime });
    render(<App />);
    const header = await screen.findByTestId('view-header');
    await screen.findByText(labels[0]);
    const badges = within(header).getAllByText((_, element) => element?.getAttribute('data-slot') === 'badge');
    expect(badges.map((badge) => badge.textContent)).toEqual(labels);
  });

  it('pauses and resumes agents from the rail', async () => {
    const core = installFakeCore();
    render(<App />);
    await userEvent.click(await screen.findByRole('button', { name: 'Pause agents' }));
    expect(await screen.findByRole('button', { name: 'Resume agents' })).toHaveAttribute('data-variant', 'default');
    expect(core.argsOf('set_paused')).toEqual([{ paused: true }]);
  });
});
