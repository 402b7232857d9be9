import { defineConfig } from 'vite';
import { resolve } from 'node:path';

// Build settings handed in by CMake (cmake/ui.cmake). A plain `vite build` or Vitest run gets
// the default build's values.
const defaultWebsiteUrl = 'https://127.0.0.1:47800/site';
// The launcher builds for Linux only; CMake names its target system the same way.
const defaultTargetSystem = 'Linux';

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

/** The platform the game page names: CMake's name of the system the launcher is built for. */
export function targetPlatform(system: string): string {
  if (system === '') throw new Error('FORGE_TARGET_SYSTEM is empty');
  return system;
}

export const pageDefines = {
  __FORGE_WEBSITE_DOMAIN__: JSON.stringify(websiteDomain(process.env.FORGE_WEBSITE_URL ?? defaultWebsiteUrl)),
  __FORGE_PLATFORM__: JSON.stringify(targetPlatform(process.env.FORGE_TARGET_SYSTEM ?? defaultTargetSystem)),
};

const pages = resolve(import.meta.dirname, 'ui/pages');

// What both pages load from one shared chunk (and its style sheet): the component runtime, the
// host's page-side API with the window operations, the logo and the shared design sheet.
const shared = /node_modules[\\/](preact|@preact[\\/]signals(-core)?)[\\/]|ui[\\/]pages[\\/]src[\\/](host\.ts|design[\\/](HexMark\.tsx|base\.css))/;

// The fonts keep the short family name: "bricolage-grotesque-latin-wght-normal.woff2" is
// written as "bricolage-<hash>.woff2".
function assetFileName({ names }: { names: readonly string[] }): string {
  const font = /^([a-z]+)-[a-z-]*-wght-normal\.woff2$/.exec(names[0] ?? '');
  return font ? `assets/${font[1]}-[hash][extname]` : 'assets/[name]-[hash][extname]';
}

// The pages are served from the launcher's own origin; every asset gets a hashed name, nothing
// is inlined, and the build's files are embedded into the executable.
export default defineConfig({
  root: pages,
  base: '/',
  define: pageDefines,
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: resolve(import.meta.dirname, 'ui/dist'),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      input: {
        main: resolve(pages, 'index.html'),
        update: resolve(pages, 'update.html'),
      },
      output: {
        codeSplitting: { groups: [{ name: 'HexMark', test: shared }] },
        assetFileNames: assetFileName,
      },
    },
  },
});
