/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { LoadingScreen } from './src/components/LoadingScreen.tsx';

// The Latin file of each family is fetched before the style sheet asks for it.
const PRELOADED_FONTS = /(outfit|figtree|geist-mono)-latin-wght-normal-[\w-]+\.woff2$/;

function preloadLatinFonts(): Plugin {
  return {
    name: 'halvorine-preload-latin-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const files = Object.keys(context.bundle ?? {}).filter((name) => PRELOADED_FONTS.test(name));
        return files.sort().map((file) => ({
          tag: 'link',
          attrs: { rel: 'preload', as: 'font', type: 'font/woff2', href: `./${file}`, crossorigin: '' },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

// The page's own markup is the loading screen, so that it shows before the scripts have run.
function prerenderLoadingScreen(): Plugin {
  return {
    name: 'halvorine-prerender-loading-screen',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) =>
        html.replace('<!--loading-screen-->', renderToStaticMarkup(createElement(LoadingScreen))),
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss(), prerenderLoadingScreen(), preloadLatinFonts()],
  server: { port: 3000, strictPort: true },
  build: {
    outDir: 'dist',
    // Every asset stays a file of its own: the page's policy refuses inline data for scripts.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // Typed and clicked steps wait on timers that a busy test machine can slow many times over.
    testTimeout: 20_000,
  },
});
