// The main page's start. The window is created hidden; the page shows it itself once the
// store has started, or at once when the start failed. Everything the start touches is handed
// in, so tests run it without a window.
//
// The page entry wires it up roughly like this:
//
//   const store = new LauncherStore(pageHost);
//   void bootMainPage({
//     findElement: (id) => document.getElementById(id),
//     insideHost,
//     host: pageHost,
//     mount: (root) => render(<StoreContext.Provider value={store}><AppShell /></StoreContext.Provider>, root),
//     localStorage: () => window.localStorage,
//     store,
//     settle: settled,
//     nextFrame,
//     showWindow,
//   });
import { createCommands } from './commands';
import type { HostApi } from './host-api';

/** The storage entry of an earlier version of the page; the page keeps nothing between starts. */
export const LEGACY_STORAGE_KEY = 'tolvara.launcher.v1';

export interface BootDeps<Root> {
  /** The document's element with that id, or null. */
  findElement(id: string): Root | null;
  /** True when the page runs inside the launcher's window. */
  insideHost: boolean;
  host: HostApi;
  /** Renders the application shell into the element. */
  mount(root: Root): void;
  /** The page's local storage; may throw or give null where there is none. */
  localStorage(): { removeItem(key: string): void } | null;
  store: { init(): Promise<void> };
  /** Resolves once pending view updates are applied and the document's fonts have loaded. */
  settle(): Promise<void>;
  /** Resolves in the next animation frame. */
  nextFrame(): Promise<void>;
  /** Shows the window, then focuses it. */
  showWindow(): Promise<void>;
}

/**
 * Starts the main page: waits for the core's start-up, mounts the shell, forgets old stored
 * state, starts the store and shows the window. Rejects with "#app fehlt in index.html"
 * (nothing mounted, window hidden) when the page has no element "app". A store that fails to
 * start still gets its window shown; boot itself then completes normally.
 */
export async function bootMainPage<Root>(deps: BootDeps<Root>): Promise<void> {
  const root = deps.findElement('app');
  if (root === null) throw new Error('#app fehlt in index.html');
  try {
    if (deps.insideHost) await createCommands(deps.host).waitForStartup();
    mark('start-up gate passed');
    deps.mount(root);
    forgetStoredState(deps);
    mark('shell mounted');
    const started = await deps.store.init().then(
      () => true,
      () => false,
    );
    mark('store started');
    if (started) await deps.settle();
    mark('settled');
  } finally {
    // Shown whatever happened above, so the launcher never runs on invisibly.
    await deps.nextFrame();
    mark('frame');
    await deps.showWindow();
  }
}

/** A step of the start in the page's performance time line (read by the start-up benchmark). */
function mark(step: string): void {
  try {
    performance.mark(`boot: ${step}`);
  } catch {
    // No performance time line: nothing to note.
  }
}

function forgetStoredState(deps: Pick<BootDeps<unknown>, 'localStorage'>): void {
  try {
    deps.localStorage()?.removeItem(LEGACY_STORAGE_KEY);
  } catch {
    // No web storage: nothing to remove.
  }
}
