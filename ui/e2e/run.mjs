// Runs every e2e/*.e2e.mjs file against the built page (run `npm run build` first).
// A test file exports `tests`: an object of test name -> async function({ open, shot }).
// After each test, every page it opened must show no policy violation, no request leaving
// the page's origin and no script error.
import { mkdir, readdir, readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, openPage } from './browser.mjs';
import { serveDist } from './server.mjs';

const HERE = fileURLToPath(new URL('.', import.meta.url));
export const SHOTS = fileURLToPath(new URL('../test-results/screenshots/', import.meta.url));

const only = process.argv.slice(2);
const files = (await readdir(HERE))
  .filter((name) => name.endsWith('.e2e.mjs'))
  .filter((name) => only.length === 0 || only.some((wanted) => name.includes(wanted)))
  .sort();

await rm(SHOTS, { recursive: true, force: true });
await mkdir(SHOTS, { recursive: true });

const server = await serveDist();
const browser = await launchBrowser();
let failures = 0;
let passes = 0;

try {
  for (const file of files) {
    const { tests } = await import(pathToFileURL(join(HERE, file)).href);
    for (const [name, run] of Object.entries(tests)) {
      const opened = [];
      const open = async (options) => {
        const session = await openPage(browser, server.origin, options);
        opened.push(session);
        await session.page.goto(`${server.origin}/index.html`);
        return session;
      };
      const started = Date.now();
      try {
        await run({ open, shot, origin: server.origin });
        for (const { trouble } of opened) {
          if (trouble.violations.length) throw new Error(`policy violations: ${trouble.violations.join(', ')}`);
          if (trouble.foreignRequests.length) throw new Error(`requests left the page: ${trouble.foreignRequests.join(', ')}`);
          if (trouble.errors.length) throw new Error(`script errors: ${trouble.errors.join(' | ')}`);
        }
        passes += 1;
        console.log(`ok   ${file} › ${name} (${Date.now() - started} ms)`);
      } catch (error) {
        failures += 1;
        console.log(`FAIL ${file} › ${name}\n     ${error?.stack ?? error}`);
      } finally {
        await Promise.all(opened.map(({ context }) => context.close()));
      }
    }
  }
} finally {
  await browser.close();
  await server.close();
}

console.log(`${passes} passed, ${failures} failed; screenshots in ${SHOTS}`);
process.exit(failures ? 1 : 0);

/** Writes a screenshot of the whole viewport and checks that it has the viewport's size. */
async function shot(page, name) {
  const path = join(SHOTS, `${name}.png`);
  // Transitions run to their end first: a shot taken just after a click shows the settled screen.
  await page.screenshot({ path, animations: 'disabled' });
  const png = await readFile(path);
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const viewport = page.viewportSize();
  if (width !== viewport.width || height !== viewport.height) {
    throw new Error(`${name}.png is ${width}x${height}, expected ${viewport.width}x${viewport.height}`);
  }
  // A blank page compresses to a few hundred bytes; a drawn screen does not.
  if (png.length < 4000) throw new Error(`${name}.png is only ${png.length} bytes: is the page blank?`);
  return path;
}
