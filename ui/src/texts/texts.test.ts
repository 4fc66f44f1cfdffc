import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// The page runs on any computer: it never calls the machine it runs on a Mac. Names that are
// stored or sent to the watches keep their words, since settings files and watches know them.
const STORED_NAMES = new Set(['Mac status']);
const NAMES_THE_MACHINE = /\bMac\b/;

const modules = import.meta.glob<Record<string, unknown>>('./*.ts', { eager: true });

/** Every text a texts module can produce; functions are called with a sample argument. */
function textsOf(value: unknown, path: string): [string, string][] {
  if (typeof value === 'string') return [[path, value]];
  if (typeof value === 'function') return textsOf(value(2), `${path}()`);
  if (Array.isArray(value)) return value.flatMap((entry, index) => textsOf(entry, `${path}[${index}]`));
  if (value && typeof value === 'object') {
    return Object.entries(value).flatMap(([key, entry]) => textsOf(entry, `${path}.${key}`));
  }
  return [];
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === 'test' ? [] : sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe('the words for the machine the page runs on', () => {
  it('no text of the page calls it a Mac', () => {
    const texts = Object.entries(modules).flatMap(([file, exports]) => textsOf(exports, file));
    expect(texts.length).toBeGreaterThan(100);
    expect(texts.filter(([, text]) => NAMES_THE_MACHINE.test(text) && !STORED_NAMES.has(text))).toEqual([]);
  });

  it('no quoted text anywhere in the page source calls it a Mac, stored names aside', () => {
    const root = join(__dirname, '..');
    const quoted = /(['"`])((?:\\.|(?!\1).)*)\1/g;
    const found = sourceFiles(root).flatMap((file) =>
      [...readFileSync(file, 'utf8').matchAll(quoted)]
        .map((match) => match[2])
        .filter((text) => NAMES_THE_MACHINE.test(text) && !STORED_NAMES.has(text))
        .map((text) => `${file.slice(root.length)}: ${text}`),
    );
    expect(found).toEqual([]);
  });
});
