// Launches Debian's Chromium through playwright-core (never a downloaded browser) and opens the
// built page in a fresh, isolated browser context that records what a test must never see:
// content security policy violations, requests leaving the page's origin, and script errors.
import { chromium } from 'playwright-core';

const VIOLATION = '[policy violation]';

export const CHROMIUM = process.env.HALVORINE_CHROMIUM ?? '/usr/bin/chromium';

export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/**
 * Opens the page at `width` by `height`. `storage` fills local storage before any page script
 * runs (values are stored as JSON); `reducedMotion` asks for reduced motion.
 */
export async function openPage(browser, origin, { width = 1000, height = 720, storage = {}, reducedMotion } = {}) {
  const context = await browser.newContext({
    viewport: { width, height },
    reducedMotion: reducedMotion ? 'reduce' : 'no-preference',
    serviceWorkers: 'block',
  });
  const trouble = { violations: [], foreignRequests: [], errors: [] };
  // Init scripts are not subject to the page's policy, so this listener sees every violation.
  await context.addInitScript(
    ({ entries, marker }) => {
      document.addEventListener('securitypolicyviolation', (event) => {
        console.warn(`${marker} ${event.violatedDirective} ${event.blockedURI}`);
      });
      // Errors the engine reports to the window without throwing them, such as a resize
      // observer loop, never reach the page error event: they count as script errors too.
      window.addEventListener('error', (event) => {
        if (!event.error) console.error(`Page error: ${event.message}`);
      });
      if (!sessionStorage.getItem('halvorine.e2e.seeded')) {
        for (const [key, value] of entries) localStorage.setItem(key, JSON.stringify(value));
        sessionStorage.setItem('halvorine.e2e.seeded', '1');
      }
    },
    { entries: Object.entries(storage), marker: VIOLATION },
  );
  context.on('request', (request) => {
    if (!request.url().startsWith(`${origin}/`)) trouble.foreignRequests.push(request.url());
  });
  const page = await context.newPage();
  page.on('pageerror', (error) => trouble.errors.push(String(error)));
  page.on('console', (message) => {
    const text = message.text();
    if (text.startsWith(VIOLATION)) trouble.violations.push(text.slice(VIOLATION.length + 1));
    else if (message.type() === 'error') trouble.errors.push(text);
  });
  return { context, page, trouble };
}
