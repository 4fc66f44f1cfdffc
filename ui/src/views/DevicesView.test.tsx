import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../lib/native';
import { installFakeCore } from '../test/fakeCore';
import type { AccountLinkStatus, RuntimeStatus } from '../lib/types';
import { DevicesView } from './DevicesView';

beforeAll(() => import('../lib/bridge-invoke'));

const status: RuntimeStatus = { relay: 'online', model: 'online', codex: 'ready', paused: false };
const unlinked: AccountLinkStatus = { accountReady: false, watchCount: 0, watches: [] };
const twoWatches: AccountLinkStatus = {
  accountReady: true,
  watchCount: 2,
  watches: [
    { deviceId: 'd3b07384-d113-4ec6-a6f4-8a2f7a0b1c11', label: 'Pebble Time', linkedAt: 1765000000 },
    { deviceId: '9f1c1b8e-55aa-4a0e-b1a4-0e3f5f7a2b22', label: 'Pebble 2', linkedAt: 1765000100 },
  ],
};

function show({ relayUrl = 'https://relay.example', accountLink = unlinked } = {}) {
  const onAccountLink = vi.fn();
  render(
    <DevicesView
      settings={{ ...defaultSettings(), relayUrl }}
      status={status}
      paused={false}
      accountLink={accountLink}
      onAccountLink={onAccountLink}
    />,
  );
  return { onAccountLink, field: screen.getByLabelText('Pebble link code'), button: screen.getByRole('button', { name: 'Link Pebble' }) };
}

describe('DevicesView', () => {
  it.each([
    ['ab-cd 23 45', 'ABCD2345', true],
    ['abc d23', 'ABCD23', false],
    ['abcd234', 'ABCD234', false],
  ])('typing %j keeps %j (Link Pebble enabled: %s)', async (typed, kept, enabled) => {
    const { field, button } = show();
    await userEvent.type(field, typed);
    expect(field).toHaveValue(kept);
    expect(button.hasAttribute('disabled')).toBe(!enabled);
  });

  it('keeps all eight characters of a code pasted with a separator', async () => {
    const { field, button } = show();
    await userEvent.click(field);
    await userEvent.paste('abcd-2345');
    expect(field).toHaveValue('ABCD2345');
    expect(button).toBeEnabled();
  });

  it('hands a linked account to the shell and clears the code', async () => {
    const core = installFakeCore({ link_pebble_code: twoWatches });
    const { onAccountLink, field } = show({ relayUrl: 'https://relay.example/' });
    await userEvent.type(field, 'k7m2p9qa{Enter}');
    await waitFor(() => expect(onAccountLink).toHaveBeenCalledWith(twoWatches));
    expect(core.argsOf('link_pebble_code')).toEqual([{ relayUrl: 'https://relay.example/', linkCode: 'K7M2P9QA' }]);
    expect(field).toHaveValue('');
  });

  it('shows a refused code under the button, keeps it, and clears the error on the next try', async () => {
    let attempt = 0;
    installFakeCore({
      link_pebble_code: () => (++attempt === 1 ? Promise.reject('That Pebble code is invalid or expired') : new Promise(() => {})),
    });
    const { onAccountLink, field, button } = show();
    await userEvent.type(field, 'K7M2P9QA');
    await userEvent.click(button);
    expect(await screen.findByRole('alert')).toHaveTextContent('That Pebble code is invalid or expired');
    expect(field).toHaveValue('K7M2P9QA');
    expect(field).toHaveAttribute('aria-invalid', 'true');
    await userEvent.click(button);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(button).toBeDisabled();
    expect(within(button).getByRole('status', { name: 'Loading' })).toBeInTheDocument();
    expect(onAccountLink).not.toHaveBeenCalled();
  });

  it.each([
    ['https://relay.example', 'https://relay.example/account'],
    ['https://relay.example/', 'https://relay.example/account'],
    ['https://relay.example//', 'https://relay.example//account'],
  ])('links the account page of %s', (relayUrl, address) => {
    show({ relayUrl });
    const link = screen.getByRole('link', { name: 'Create or manage your Halvorine account' });
    expect(link).toHaveAttribute('href', address);
    expect(link).toHaveAttribute('target', '_blank');
    expect(link).toHaveAttribute('rel', 'noreferrer');
  });

  it.each([
    ['no watch', unlinked, '0 linked', 'outline', []],
    ['two watches', twoWatches, '2 linked', 'secondary', ['Pebble Time', 'Pebble 2']],
  ])('with %s lists them under a count badge', (_name, accountLink, count, look, labels) => {
    show({ accountLink });
    expect(screen.getByText(count)).toHaveAttribute('data-variant', look);
    const list = screen.queryByRole('list', { name: 'Linked Pebbles' });
    if (labels.length === 0) {
      expect(list).toBeNull();
      expect(screen.getByText(/^No Pebble is linked yet\./)).toBeInTheDocument();
    } else {
      expect(within(list!).getAllByRole('listitem').map((item) => item.querySelector('p')?.textContent)).toEqual(labels);
    }
  });
});
