import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import { defaultSettings, emptyAccountLink, previewKeys } from '../lib/native';
import type { AccountLinkStatus, AppSettings } from '../lib/types';
import { deferred } from '../test/deferred';
import { installFakeCore } from '../test/fakeCore';
import { OnboardingView } from './OnboardingView';

beforeAll(() => import('../lib/bridge-invoke'));

const watch = (deviceId: string) => ({ deviceId, label: 'Pebble', linkedAt: 1 });
const linkedTo = (count: number): AccountLinkStatus => ({
  accountReady: true,
  watchCount: count,
  watches: Array.from({ length: count }, (_, index) => watch(`w${index}`)),
});

/** The wizard under a root that keeps the account link as `App` does. */
function renderWizard(settingsPatch: Partial<AppSettings> = {}, link = emptyAccountLink()) {
  const finish = vi.fn<(settings: AppSettings) => void>();
  const settings = { ...defaultSettings(), ...settingsPatch };
  function Root() {
    const [accountLink, setAccountLink] = useState(link);
    return <OnboardingView settings={settings} finish={finish} accountLink={accountLink} onAccountLink={setAccountLink} />;
  }
  render(<Root />);
  return { finish };
}

const next = () => userEvent.click(screen.getByRole('button', { name: /^(Continue|Open Halvorine)$/ }));
const back = () => userEvent.click(screen.getByRole('button', { name: 'Back' }));
const heading = () => screen.getByRole('heading', { level: 1 }).textContent;
const codeField = () => screen.getByLabelText('Pebble link code');
const linkButton = () => screen.getByRole('button', { name: /Link and continue/ });

describe('onboarding', () => {
  it('links a watch on step 1 and stays there until the user goes on', async () => {
    const core = installFakeCore({ link_pebble_code: linkedTo(1) });
    renderWizard({ relayUrl: 'https://relay.example/' });
    expect(screen.getByRole('button', { name: 'Back' })).toBeDisabled();
    await next();
    expect(heading()).toBe('Link your Pebble to unlock Halvorine');
    expect(screen.getByRole('button', { name: /Continue/ })).toBeDisabled();
    expect(screen.getByRole('link', { name: /Create or manage account/ })).toHaveAttribute(
      'href',
      'https://relay.example/account',
    );

    await userEvent.type(codeField(), 'ab-cd 23x');
    expect(codeField()).toHaveValue('ABCD23X');
    expect(linkButton()).toBeDisabled();
    await userEvent.type(codeField(), '4');
    await userEvent.click(linkButton());

    expect(core.argsOf('link_pebble_code')).toEqual([{ relayUrl: 'https://relay.example/', linkCode: 'ABCD23X4' }]);
    expect(codeField()).toHaveValue('');
    expect(heading()).toBe('Link your Pebble to unlock Halvorine');
    expect(screen.getByText('1 Pebble linked')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Continue/ })).toBeEnabled();
  });

  it('keeps all eight characters of a code pasted with a separator', async () => {
    renderWizard();
    await next();
    expect(codeField()).not.toHaveAttribute('aria-invalid');
    await userEvent.click(codeField());
    await userEvent.paste('abcd-2345');
    expect(codeField()).toHaveValue('ABCD2345');
    expect(linkButton()).toBeEnabled();
  });

  it('shows a failed link under the button and keeps the code', async () => {
    const answer = deferred<AccountLinkStatus>();
    installFakeCore({ link_pebble_code: () => answer.promise });
    renderWizard();
    await next();
    await userEvent.type(codeField(), 'ZZZZ9999{Enter}');
    expect(linkButton()).toBeDisabled();
    expect(screen.getByRole('status', { name: 'Loading' })).toBeInTheDocument();

    await act(async () => answer.reject('This link code has expired. Create a new one on Pebble.'));
    expect(screen.getByRole('alert')).toHaveTextContent('This link code has expired. Create a new one on Pebble.');
    expect(codeField()).toHaveValue('ZZZZ9999');
    expect(codeField()).toHaveAttribute('aria-invalid', 'true');
    expect(linkButton()).toBeEnabled();
    expect(screen.getByRole('button', { name: /Continue/ })).toBeDisabled();
  });

  it.each([
    [0, null],
    [1, '1 Pebble linked'],
    [2, '2 Pebbles linked'],
  ])('with %i watches the badge reads %s', async (count, text) => {
    renderWizard({}, count ? linkedTo(count) : { ...emptyAccountLink(), accountReady: true });
    await next();
    expect(screen.queryByText(/linked$/)?.textContent ?? null).toBe(text);
  });

  it('keeps the choices when going back and stores them once, at the end', async () => {
    const { finish } = renderWizard({ provider: 'ollama', backgroundSync: true, automaticUpdates: true }, linkedTo(1));
    await next();
    await next();
    expect(screen.getByRole('button', { name: /Local Ollama/ })).toHaveAttribute('aria-pressed', 'true');
    await userEvent.click(screen.getByRole('button', { name: /Halvorine Cloud/ }));
    await next();
    await userEvent.click(screen.getByRole('switch', { name: 'Automatic signed updates' }));
    await back();
    expect(screen.getByRole('button', { name: /Halvorine Cloud/ })).toHaveAttribute('aria-pressed', 'true');
    await next();
    expect(screen.getByRole('switch', { name: 'Automatic signed updates' })).not.toBeChecked();
    expect(finish).not.toHaveBeenCalled();

    await userEvent.click(screen.getByRole('button', { name: /Open Halvorine/ }));
    expect(finish).toHaveBeenCalledExactlyOnceWith({
      ...defaultSettings(),
      provider: 'openrouter',
      backgroundSync: true,
      automaticUpdates: false,
      onboardingComplete: true,
    });
  });
});

describe('the focus in the wizard', () => {
  it('moves to the heading of each new step, forth and back', async () => {
    renderWizard({}, linkedTo(1));
    const headingHasFocus = (name: string) =>
      expect(screen.getByRole('heading', { level: 1, name })).toHaveFocus();
    await next();
    headingHasFocus('Link your Pebble to unlock Halvorine');
    await next();
    headingHasFocus('Where should questions from this computer run?');
    await next();
    headingHasFocus('Keep the watch link active');
    await back();
    headingHasFocus('Where should questions from this computer run?');
    await back();
    await back();
    headingHasFocus('Useful with your computer. Useful without it.');
  });

  it('leaves "Continue" for the heading of the account step, where it turns disabled', async () => {
    renderWizard();
    await next();
    expect(screen.getByRole('button', { name: /Continue/ })).toBeDisabled();
    expect(screen.getByRole('heading', { level: 1, name: 'Link your Pebble to unlock Halvorine' })).toHaveFocus();
  });
});

describe('onboarding in the window', () => {
  it('completes on a fresh profile in the browser preview', async () => {
    render(<App />);
    await screen.findByTestId('onboarding');
    await next();
    await userEvent.type(codeField(), 'PREV1EW2');
    await userEvent.click(linkButton());
    await next();
    await next();
    await userEvent.click(screen.getByRole('switch', { name: 'Background device sync' }));
    await next();
    expect(await screen.findByTestId('app-shell')).toBeInTheDocument();
    const stored = JSON.parse(localStorage.getItem(previewKeys.settings)!) as AppSettings;
    expect(stored).toMatchObject({ onboardingComplete: true, backgroundSync: false });
  });

  it('lets a returning user whose link was lost into the shell as soon as a watch links', async () => {
    installFakeCore({
      account_link_status: emptyAccountLink(),
      link_pebble_code: linkedTo(1),
    });
    render(<App />);
    await screen.findByTestId('onboarding');
    await next();
    await userEvent.type(codeField(), 'ABCD2345');
    await userEvent.click(linkButton());
    expect(await screen.findByTestId('app-shell')).toBeInTheDocument();
  });

  it('comes back with the error when the finished settings cannot be stored', async () => {
    installFakeCore({ load_settings: defaultSettings(), save_settings: () => Promise.reject('Permission denied') });
    render(<App />);
    await screen.findByTestId('onboarding');
    for (let step = 0; step < 4; step += 1) await next();
    expect(await screen.findByRole('alert')).toHaveTextContent('Not saved: Permission denied');
    expect(screen.getByTestId('onboarding')).toBeInTheDocument();
    expect(screen.queryByTestId('app-shell')).toBeNull();
  });
});
