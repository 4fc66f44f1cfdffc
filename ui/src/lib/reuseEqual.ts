type Entry = Record<string, unknown>;

function isRecord(value: unknown): value is Entry {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function idOf(value: unknown): unknown {
  return isRecord(value) ? value.id : undefined;
}

function reuse(previous: unknown, next: unknown): unknown {
  if (Object.is(previous, next)) return previous;
  if (Array.isArray(previous) && Array.isArray(next)) return reuseList(previous, next);
  if (isRecord(previous) && isRecord(next)) return reuseRecord(previous, next);
  return next;
}

function reuseList(previous: unknown[], next: unknown[]): unknown[] {
  // Entries with an id are matched by it, so that one new entry at the top keeps the others.
  const byId = new Map<unknown, unknown>();
  for (const entry of previous) {
    const id = idOf(entry);
    if (id !== undefined) byId.set(id, entry);
  }
  let same = previous.length === next.length;
  const kept = next.map((entry, index) => {
    const id = idOf(entry);
    const match = id !== undefined ? byId.get(id) : previous[index];
    const result = match === undefined ? entry : reuse(match, entry);
    if (result !== previous[index]) same = false;
    return result;
  });
  return same ? previous : kept;
}

function reuseRecord(previous: Entry, next: Entry): Entry {
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(previous).length;
  const kept: Entry = {};
  for (const key of keys) {
    const result = Object.hasOwn(previous, key) ? reuse(previous[key], next[key]) : next[key];
    if (result !== previous[key] || !Object.hasOwn(previous, key)) same = false;
    kept[key] = result;
  }
  return same ? previous : kept;
}

/**
 * `next`, with every part equal to the matching part of `previous` replaced by that part. An answer
 * equal to the last one comes back as the very same object, so a state update with it renders
 * nothing, and in a changed list the unchanged entries keep their identity for memoised rows.
 */
export function reuseEqual<T>(previous: T, next: T): T {
  return reuse(previous, next) as T;
}
