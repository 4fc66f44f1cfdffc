// The script interface to the desktop program, loaded as a chunk of its own on the first call.
// The program defines the global in the main window before any page script runs.

/**
 * `value`, frozen through and through. The program's script keeps each command's last answer and
 * hands the page that very object again when the next answer is equal, so an answer the page could
 * change would come back changed, as if from the core. A frozen answer is checked in one step, so
 * a poll answered with the held value costs nothing more.
 */
function freezeAnswer<T>(value: T): T {
  if (typeof value !== 'object' || value === null || Object.isFrozen(value)) return value;
  Object.freeze(value);
  for (const part of Object.values(value)) freezeAnswer(part);
  return value;
}

export function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  const internals = window.__HALVORINE_INTERNALS__;
  if (!internals) return Promise.reject(new Error('The desktop bridge went away'));
  return internals.invoke(command, args).then(freezeAnswer);
}
