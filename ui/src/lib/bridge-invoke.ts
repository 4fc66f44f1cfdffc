// The script interface to the desktop program, loaded as a chunk of its own on the first call.
// The program defines the global in the main window before any page script runs.

export function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  const internals = window.__HALVORINE_INTERNALS__;
  if (!internals) return Promise.reject(new Error('The desktop bridge went away'));
  return internals.invoke(command, args);
}
