// Views under test: a real store over the scripted host, started like the page starts it.
import type { ComponentChildren } from 'preact';
import { act, render } from '@testing-library/preact';
import { vi } from 'vitest';
import { FakeHost } from '../store/fake-host';
import { accountStatus } from '../store/fixtures';
import { LauncherStore } from '../store/launcher-store';
import { StoreContext } from '../store/context';
import type { AccountStatus, CatalogGame, Installation, LibraryEntry, RunningGameInfo } from '../store/types';

export interface StartOptions {
  account?: AccountStatus;
  catalog?: CatalogGame[];
  library?: LibraryEntry[];
  installs?: Installation[];
  running?: RunningGameInfo | null;
  /** The answer of the background refresh is answered from the core's cache. */
  catalogOffline?: boolean;
  /** Page clock; fixed by default, so running times do not drift. */
  clock?: () => number;
  /** Leaves `init` waiting for its first command, so the store is not ready. */
  notReady?: boolean;
  /** The catalog's first answer waits for the test (`host.answer('get_catalog', …)`). */
  catalogWaits?: boolean;
}

export const startTime = Date.UTC(2024, 2, 5, 12, 0, 0);

/** A store started over a host that answers the start's reads with the given records. */
export async function startStore(options: StartOptions = {}): Promise<{ host: FakeHost; store: LauncherStore }> {
  const catalog = options.catalog ?? [];
  const host = new FakeHost();
  if (!options.catalogWaits) {
    host.respond('get_catalog', (args: Record<string, unknown> | undefined) => ({
      games: catalog,
      offline: args?.refresh === true && options.catalogOffline === true,
    }));
  }
  host
    .respond('get_library', options.library ?? [])
    .respond('get_installs', options.installs ?? [])
    .respond('running_game', options.running ?? null);
  if (!options.notReady) host.respond('account_status', options.account ?? accountStatus());
  const store = new LauncherStore(host, { clock: options.clock ?? (() => startTime) });
  const started = store.init();
  if (!options.notReady) {
    await started;
    await host.settle();
  }
  return { host, store };
}

export function renderWithStore(store: LauncherStore, ui: ComponentChildren) {
  return render(<StoreContext.Provider value={store}>{ui}</StoreContext.Provider>);
}

/** Runs a change of the store (and the host's answers) and lets the views follow. */
export async function change(step: () => unknown): Promise<void> {
  await act(async () => {
    await step();
  });
}

/**
 * A view module loaded afresh whose achievement tiles draw nothing, with a test support of its
 * own to start and render it: a thousand tiles are slow to draw here, and cases about the counts
 * do not need them.
 */
export async function withoutAchievementTiles<View>(load: () => Promise<View>): Promise<{ view: View; support: typeof import('./test-support') }> {
  vi.resetModules();
  vi.doMock('./AchievementTile', () => ({ AchievementTile: () => null }));
  try {
    return { view: await load(), support: await import('./test-support') };
  } finally {
    vi.doUnmock('./AchievementTile');
  }
}
