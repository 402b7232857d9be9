import { defineConfig } from 'vite';
import { resolve } from 'node:path';

// The pages are served from the launcher's own origin; every asset gets a hashed name
// and is embedded into the executable by the build.
export default defineConfig({
  root: resolve(import.meta.dirname, 'ui/pages'),
  base: '/',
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
