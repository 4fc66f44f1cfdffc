import assert from 'node:assert/strict';

/**
 * Adds elements with the given classes (or, as `style:…`, inline style) to the page and reads
 * one computed style of each; colours come back as rgb(), whichever colour space they were in.
 */
function styleOf(page, property, classLists) {
  return page.evaluate(
    ({ property, classLists }) => {
      const canvas = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
      const asRgb = (colour) => {
        canvas.clearRect(0, 0, 1, 1);
        canvas.fillStyle = colour;
        canvas.fillRect(0, 0, 1, 1);
        const [r, g, b] = canvas.getImageData(0, 0, 1, 1).data;
        return `rgb(${r}, ${g}, ${b})`;
      };
      return classLists.map((classes) => {
        const element = document.createElement('span');
        if (classes.startsWith('style:')) element.style.cssText = classes.slice(6);
        else element.className = classes;
        document.body.append(element);
        const value = getComputedStyle(element)[property];
        element.remove();
        return property.endsWith('Color') ? asRgb(value) : value;
      });
    },
    { property, classLists },
  );
}

const rgb = (hex) => {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
};

// The dark theme's opaque tokens, which the page always shows.
const darkTokens = {
  background: '#000205', foreground: '#e9f4f7', card: '#030810', popover: '#030810',
  primary: '#00e1d8', 'primary-foreground': '#01050a', secondary: '#0b151e',
  'secondary-foreground': '#deeaee', muted: '#081019', 'muted-foreground': '#88a4af',
  accent: '#061824', destructive: '#ff6568', ring: '#00e1d8', 'chart-3': '#155dfc',
  sidebar: '#010308', 'sidebar-accent': '#050e18',
};

export const tests = {
  'the dark theme shows each token in its colour': async ({ open }) => {
    const { page } = await open();
    await page.getByTestId('onboarding').waitFor();
    const names = Object.keys(darkTokens);
    const shown = await styleOf(page, 'backgroundColor', names.map((name) => `style:background-color: var(--${name})`));
    assert.deepEqual(
      Object.fromEntries(names.map((name, index) => [name, shown[index]])),
      Object.fromEntries(names.map((name) => [name, rgb(darkTokens[name])])),
    );
  },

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
