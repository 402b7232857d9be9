import { defineConfig } from 'vite';
import { resolve } from 'node:path';

// Build settings handed in by CMake (cmake/ui.cmake). A plain `vite build` or Vitest run gets
// the default build's values.
const defaultWebsiteUrl = 'https://127.0.0.1:47800/site';

/** The website's domain as the sign-in form names it: host name, and the port when it is not the scheme's default. */
export function websiteDomain(url: string): string {
  let host = '';
  try {
    host = new URL(url).host;
  } catch {
    // reported below
  }
  if (!host) throw new Error(`FORGE_WEBSITE_URL is not a web address: "${url}"`);
  return host;
}

export const pageDefines = {
  __FORGE_WEBSITE_DOMAIN__: JSON.stringify(websiteDomain(process.env.FORGE_WEBSITE_URL ?? defaultWebsiteUrl)),
};

// The pages are served from the launcher's own origin; every asset gets a hashed name
// and is embedded into the executable by the build.
export default defineConfig({
  root: resolve(import.meta.dirname, 'ui/pages'),
  base: '/',
  define: pageDefines,
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: resolve(import.meta.dirname, 'ui/dist'),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, 'ui/pages/index.html'),
        update: resolve(import.meta.dirname, 'ui/pages/update.html'),
      },
    },
  },
});
