// Renders the PNG icons and the favicon from public/brand/halvorine-logo.svg with Debian's
// Chromium. The outputs are committed; run `node scripts/make-icons.mjs` after changing the mark.
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../e2e/browser.mjs';

const PUBLIC = fileURLToPath(new URL('../public/', import.meta.url));
const logo = await readFile(`${PUBLIC}brand/halvorine-logo.svg`, 'utf8');
const logoUrl = `data:image/svg+xml;base64,${Buffer.from(logo).toString('base64')}`;

// The application icon: the mark over a vertical blue-to-aqua gradient.
const appIcon = `<div style="width:256px;height:256px;background:linear-gradient(rgb(0,106,255),rgb(0,255,223))">
  <img src="${logoUrl}" width="256" height="256"></div>`;
const markAlone = (size) => `<img src="${logoUrl}" width="${size}" height="${size}">`;
// The favicon: a white triangle on black.
const triangle = (size) => `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 16 16">
  <rect width="16" height="16" fill="#000"/><path d="M8 3 14 13H2Z" fill="#fff"/></svg>`;

const browser = await launchBrowser();
const page = await browser.newPage({ deviceScaleFactor: 1 });

async function render(html, size) {
  await page.setViewportSize({ width: size, height: size });
  await page.setContent(`<body style="margin:0;background:transparent">${html}</body>`);
  await page.evaluate(() => Promise.all([...document.images].map((image) => image.decode())));
  return page.screenshot({ omitBackground: true });
}

/** An ICO file holding PNG images, one directory entry per size. */
function ico(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = 6 + 16 * images.length;
  const entries = images.map(({ size, png }) => {
    const entry = Buffer.alloc(16);
    entry.writeUInt8(size >= 256 ? 0 : size, 0);
    entry.writeUInt8(size >= 256 ? 0 : size, 1);
    entry.writeUInt16LE(1, 4);
    entry.writeUInt16LE(32, 6);
    entry.writeUInt32LE(png.length, 8);
    entry.writeUInt32LE(offset, 12);
    offset += png.length;
    return entry;
  });
  return Buffer.concat([header, ...entries, ...images.map(({ png }) => png)]);
}

try {
  const icon = await render(appIcon, 256);
  await writeFile(`${PUBLIC}icon.png`, icon);
  await writeFile(`${PUBLIC}brand/app-logo.png`, icon);
  await writeFile(`${PUBLIC}brand/pixel-logo.png`, await render(markAlone(32), 32));
  const favicons = [];
  for (const size of [16, 32, 48, 256]) favicons.push({ size, png: await render(triangle(size), size) });
  await writeFile(`${PUBLIC}favicon.ico`, ico(favicons));
} finally {
  await browser.close();
}
