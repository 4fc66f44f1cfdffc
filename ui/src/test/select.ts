import { screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';

/** Opens a select by its trigger and picks the item with that text. */
export async function choose(trigger: HTMLElement, item: string) {
  await userEvent.click(trigger);
  await userEvent.click(await screen.findByRole('option', { name: item }));
}
