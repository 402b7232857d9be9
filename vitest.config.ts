import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';
import { pageDefines } from './vite.config';

// Page tests: plain TypeScript in Node, components in happy-dom. The clock's time zone is
// pinned, so date texts do not depend on the machine running the tests.
export default defineConfig({
  root: resolve(import.meta.dirname, 'ui/pages'),
  define: pageDefines,
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    env: { TZ: 'UTC' },
  },
});
