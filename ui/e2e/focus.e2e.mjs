import assert from 'node:assert/strict';
import { readyProfile } from './fixtures.mjs';
import { contrast, decodePng } from './png.mjs';

const WINDOW = { width: 1060, height: 720 };

/** What has the keyboard focus: its role or tag and its accessible name, or "body". */
const focused = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return 'body';
    const name = active.getAttribute('aria-label') ?? active.labels?.[0]?.textContent ?? active.textContent.trim();
    return `${active.tagName.toLowerCase()} ${name}`;
  });

/** Puts the keyboard on `locator`: a Tab lands there, so the focus shows as it does for a key. */
async function keyboardFocus(page, locator) {
  await locator.focus();
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Tab');
  assert.equal(await locator.evaluate((element) => element.matches(':focus-visible')), true);
}

export const tests = {};

tests['focus: a send keeps it in the message field; the context sheet gives it back'] = async ({ open }) => {
  const { page } = await open({ ...WINDOW, storage: readyProfile });
  const field = page.getByRole('textbox', { name: 'Message' });
  await field.fill('What is on my calendar?');
  await page.getByRole('button', { name: 'Send message' }).focus();
  await page.keyboard.press('Enter');
  await page.getByText('Preview reply: What is on my calendar?').waitFor();
  assert.equal(await focused(page), 'textarea Message');

  const opener = page.getByRole('button', { name: 'Open context' });
  for (const close of [() => page.keyboard.press('Escape'), () => page.getByRole('button', { name: 'Close' }).click()]) {
    await opener.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Current context' }).waitFor();
    await close();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await focused(page), 'button Open context');
  }
};

tests['focus: onboarding steps take it to their heading, a used link code to its field'] = async ({ open }) => {
  const { page } = await open(WINDOW);
  await page.getByTestId('onboarding').waitFor();
  const next = page.getByRole('button', { name: 'Continue', exact: true });
  await next.focus();
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { level: 1, name: 'Link your Pebble to unlock Halvorine' }).waitFor();
  // "Continue" is disabled on this step until a watch is linked.
  assert.equal(await focused(page), 'h1 Link your Pebble to unlock Halvorine');

  // The link button turns disabled while it links and stays so once its code is used.
  await page.getByLabel('Pebble link code').pressSequentially('ABCD2345');
  await page.getByRole('button', { name: 'Link and continue' }).focus();
  await page.keyboard.press('Enter');
  await page.getByText('1 Pebble linked').waitFor();
  assert.equal(await focused(page), 'input Pebble link code');

  await next.focus();
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'h1 Where should questions from this computer run?');
  await page.getByRole('button', { name: 'Back' }).focus();
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'h1 Link your Pebble to unlock Halvorine');
};

/**
 * The focus ring of `locator` against the same pixels without the focus, and against the colour
 * just outside the ring: the smallest contrast of either, on the middle of each of its four sides.
 */
async function ringContrast(page, locator) {
  await page.mouse.move(0, 0);
  await page.evaluate(() => document.activeElement?.blur());
  const box = await locator.boundingBox();
  const margin = 8;
  const clip = {
    x: Math.round(box.x) - margin,
    y: Math.round(box.y) - margin,
    width: Math.round(box.width) + 2 * margin,
    height: Math.round(box.height) + 2 * margin,
  };
  const shoot = async () => decodePng(await page.screenshot({ clip, animations: 'disabled' }));
  const without = await shoot();
  await keyboardFocus(page, locator);
  const withRing = await shoot();
  // The ring is 3 px wide, outside the element's edge: its middle lies 2 px out, the colour
  // around it 6 px out.
  const right = clip.width - margin - 1;
  const bottom = clip.height - margin - 1;
  const middleX = Math.round(clip.width / 2);
  const middleY = Math.round(clip.height / 2);
  const sides = {
    left: [[margin - 2, middleY], [margin - 6, middleY]],
    right: [[right + 2, middleY], [right + 6, middleY]],
    top: [[middleX, margin - 2], [middleX, margin - 6]],
    bottom: [[middleX, bottom + 2], [middleX, bottom + 6]],
  };
  return Object.fromEntries(
    Object.entries(sides).map(([side, [[x, y], [outsideX, outsideY]]]) => {
      const ring = withRing.pixel(x, y);
      return [side, Math.min(contrast(ring, without.pixel(x, y)), contrast(ring, withRing.pixel(outsideX, outsideY)))];
    }),
  );
}

tests['focus rings change at least 3:1 against what surrounds them'] = async ({ open, shot }) => {
  const { page } = await open(WINDOW);
  await page.getByTestId('onboarding').waitFor();
  const next = page.getByRole('button', { name: 'Continue', exact: true });
  await next.click();
  await page.getByLabel('Pebble link code').pressSequentially('ABCD2345');
  await page.getByRole('button', { name: 'Link and continue' }).click();
  await page.getByText('1 Pebble linked').waitFor();
  await next.click();
  const rings = {
    'the chosen route': page.getByRole('button', { name: /Local Ollama/, pressed: true }),
    'the other route': page.getByRole('button', { name: /Halvorine Cloud/, pressed: false }),
    Continue: next,
  };
  for (const [name, locator] of Object.entries(rings)) {
    for (const [side, ratio] of Object.entries(await ringContrast(page, locator))) {
      assert.ok(ratio >= 3, `${name}: the ring on its ${side} side changes only ${ratio.toFixed(2)}:1`);
    }
    if (name === 'the chosen route') await shot(page, 'focus-ring-chosen-route');
  }

  const shell = await open({ ...WINDOW, storage: readyProfile });
  await shell.page.getByTestId('rail').getByRole('button', { name: 'Tools' }).click();
  const refresh = shell.page.getByTestId('weather').getByRole('button', { name: 'Refresh forecast' });
  for (const [side, ratio] of Object.entries(await ringContrast(shell.page, refresh))) {
    assert.ok(ratio >= 3, `Refresh forecast: the ring on its ${side} side changes only ${ratio.toFixed(2)}:1`);
  }
  await shot(shell.page, 'focus-ring-refresh-forecast');
};
