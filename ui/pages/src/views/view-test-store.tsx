// Test support for the views: a real LauncherStore started over the scripted host, and a
// render that hands it to the view through the store's context.
import type { ComponentChildren } from 'preact';
import { render } from '@testing-library/preact';
import { StoreContext } from '../store/context';
import { FakeHost } from '../store/fake-host';
import { accountStatus } from '../store/fixtures';
import { LauncherStore } from '../store/launcher-store';
import type { CatalogGame, Installation, LibraryEntry, RunningGameInfo } from '../store/types';

export interface Reads {
  games?: CatalogGame[];
  library?: LibraryEntry[];
  installs?: Installation[];
  running?: RunningGameInfo | null;
}

/** A store whose start has been answered with the given reads (the catalog refresh too). */
export async function startedStore(reads: Reads = {}) {
  const host = new FakeHost()
    .respond('account_status', accountStatus())
    .respond('get_catalog', { games: reads.games ?? [], offline: false })
    .respond('get_library', reads.library ?? [])
    .respond('get_installs', reads.installs ?? [])
    .respond('running_game', reads.running ?? null);
  const store = new LauncherStore(host);
  await store.init();
  await host.settle();
  return { host, store };
}

export function renderWithStore(store: LauncherStore, view: ComponentChildren) {
  const result = render(<StoreContext.Provider value={store}>{view}</StoreContext.Provider>);
  return {
    ...result,
    rerenderView: (next: ComponentChildren) =>
      result.rerender(<StoreContext.Provider value={store}>{next}</StoreContext.Provider>),
  };
}
