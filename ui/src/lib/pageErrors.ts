// Script errors of the page, kept where the window tests read them (`window.__halvorinePageErrors`):
// uncaught errors, unhandled rejections and what the page reports as an error on its console.
// Loaded before anything else, so that the page's own start is covered.

const KEPT = 50;

function describe(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

export function recordPageErrors(): string[] {
  const errors: string[] = [];
  const record = (text: string) => {
    if (errors.length < KEPT) errors.push(text);
  };
  Object.defineProperty(window, '__halvorinePageErrors', { value: errors, configurable: true });
  window.addEventListener('error', (event) => {
    // An element that failed to load raises an error event that is no script error.
    if (event instanceof ErrorEvent) record(event.message || describe(event.error));
  });
  window.addEventListener('unhandledrejection', (event) => record(`Unhandled rejection: ${describe(event.reason)}`));
  const consoleError = console.error.bind(console);
  console.error = (...parts: unknown[]) => {
    record(parts.map(describe).join(' '));
    consoleError(...parts);
  };
  return errors;
}
