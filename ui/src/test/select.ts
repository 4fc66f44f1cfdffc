import { screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';

// jsdom lacks the pointer capture and scrolling calls that the select's list makes.
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.releasePointerCapture ??= () => {};
Element.prototype.scrollIntoView ??= () => {};

/** Opens a select by its trigger and picks the item with that text. */
export async function choose(trigger: HTMLElement, item: string) {
  await userEvent.click(trigger);
  await userEvent.click(await screen.findByRole('option', { name: item }));
}
