import assert from 'node:assert/strict';

/** Adds elements with the given classes to the page and reads one computed style of each. */
function styleOf(page, property, classLists) {
  return page.evaluate(
    ({ property, classLists }) =>
      classLists.map((classes) => {
        const element = document.createElement('span');
        element.className = classes;
        document.body.append(element);
        const value = getComputedStyle(element)[property];
        element.remove();
        return value;
      }),
    { property, classLists },
  );
}

const rgb = (hex) => {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
};

export const tests = {
  'status dots take the colour of their value': async ({ open }) => {
    const { page } = await open();
    await page.getByTestId('onboarding').waitFor();
    const values = ['online', 'ready', 'offline', 'missing', 'checking', 'paused', '', 'unknown'];
    const colours = await styleOf(page, 'backgroundColor', values.map((value) => `status-dot status-${value}`));
    const muted = rgb('#88a4af');
    assert.deepEqual(colours, [
      rgb('#52e492'),
      rgb('#52e492'),
      rgb('#ff6568'),
      rgb('#ff6568'),
      rgb('#edcc48'),
      muted,
      muted,
      muted,
    ]);
  },

  'the onboarding rail hides below 640 px': async ({ open }) => {
    const { page } = await open({ width: 640 });
    await page.getByTestId('onboarding').waitFor();
    assert.notDeepEqual(await styleOf(page, 'display', ['onboarding-rail']), ['none']);
    await page.setViewportSize({ width: 639, height: 720 });
    assert.deepEqual(await styleOf(page, 'display', ['onboarding-rail']), ['none']);
  },

  'the pixel meter has 18 columns': async ({ open }) => {
    const { page } = await open();
    await page.getByTestId('onboarding').waitFor();
    const [columns] = await styleOf(page, 'gridTemplateColumns', ['pixel-meter w-[400px]']);
    assert.equal(columns.split(' ').length, 18);
  },

  'the harness notices an inline script blocked by the policy': async ({ open }) => {
    const session = await open();
    await session.page.getByTestId('onboarding').waitFor();
    await session.page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.ranInline = true';
      document.body.append(script);
    });
    for (let attempt = 0; attempt < 50 && session.trouble.violations.length === 0; attempt += 1) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.equal(await session.page.evaluate(() => window.ranInline), undefined);
    assert.match(session.trouble.violations.join(), /script-src/);
    session.trouble.violations.length = 0;
    session.trouble.errors.length = 0;
  },
};
