/**
 * Whether the keyboard focus is nowhere in particular: on the page's body, on no element, or on
 * a control that has just turned disabled (the engine moves the focus off it to the body later).
 */
export function focusLost(): boolean {
  const active = document.activeElement;
  if (active === null || active === document.body || active === document.documentElement) return true;
  return active.matches(':disabled');
}
