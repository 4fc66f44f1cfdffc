/** Whether the keyboard focus is nowhere in particular: on the page's body, or on no element. */
export function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}
