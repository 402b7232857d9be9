// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bootMainPage, type BootDeps } from './boot';
import { FakeHost } from './fake-host';
import { accountStatus } from './fixtures';
import { LauncherStore } from './launcher-store';

/** Boot dependencies that write each step into `log`; the frame and `init` wait for the test. */
function harness(options: { inside?: boolean; root?: boolean; init?: () => Promise<void>; storage?: () => never } = {}) {
  const log: string[] = [];
  const host = new FakeHost();
  let frame = () => {};
  const deps: BootDeps<string> = {
    findElement: (id) => (options.root === false ? null : `#${id}`),
    insideHost: options.inside ?? true,
    host,
    mount: (root) => log.push(`mount ${root}`),
    localStorage:
      options.storage ??
      (() => ({
        removeItem: (key) => log.push(`remove ${key}`),
      })),
    store: {
      init: () => {
        log.push('init');
        return (options.init ?? (() => Promise.resolve()))();
      },
    },
    settle: async () => {
      log.push('settle');
    },
    nextFrame: () => {
      log.push('frame requested');
      return new Promise<void>((resolve) => (frame = resolve));
    },
    showWindow: async () => {
      log.push('show');
    },
  };
  const drawFrame = async () => {
    frame();
    await host.settle();
  };
  return { log, host, deps, drawFrame };
}

describe('bootMainPage', () => {
  it('waits for the start-up gate, mounts, forgets the old storage, starts the store, settles, then shows in a frame', async () => {
    const { log, host, deps, drawFrame } = harness();
    const boot = bootMainPage(deps);
    await host.settle();
    expect(host.calls.map((c) => c.command)).toEqual(['wait_for_startup']);
    expect(log).toEqual([]);

    await host.answer('wait_for_startup');
    expect(log).toEqual(['mount #app', 'remove tolvara.launcher.v1', 'init', 'settle', 'frame requested']);
    await drawFrame();
    await boot;
    expect(log.at(-1)).toBe('show');
  });

  it('shows the window with the real store before the catalog has come', async () => {
    const { log, host, deps, drawFrame } = harness({ inside: false });
    host.respond('account_status', accountStatus()).respond('get_library', []).respond('get_installs', []).respond('running_game', null);
    const store = new LauncherStore(host);
    const boot = bootMainPage({ ...deps, store });
    await host.settle();
    await drawFrame();
    await boot;
    expect(log).toEqual(['mount #app', 'remove tolvara.launcher.v1', 'settle', 'frame requested', 'show']);
    expect(store.ready.value).toBe(true);
    expect(host.pending().map((call) => [call.command, call.args])).toEqual([['get_catalog', { refresh: false }]]);
    expect(store.catalogLoading.value).toBe(true);
  });

  it('skips the start-up gate outside the host', async () => {
    const { log, host, deps, drawFrame } = harness({ inside: false });
    const boot = bootMainPage(deps);
    await host.settle();
    await drawFrame();
    await boot;
    expect(host.calls).toEqual([]);
    expect(log).toEqual(['mount #app', 'remove tolvara.launcher.v1', 'init', 'settle', 'frame requested', 'show']);
  });

  it('shows the window at once, without the waits, when init fails', async () => {
    const { log, host, deps, drawFrame } = harness({ inside: false, init: () => Promise.reject('Diese Seite läuft nicht in Tolvara Forge.') });
    const boot = bootMainPage(deps);
    await host.settle();
    await drawFrame();
    await expect(boot).resolves.toBeUndefined();
    expect(log).toEqual(['mount #app', 'remove tolvara.launcher.v1', 'init', 'frame requested', 'show']);
  });

  it('goes on without web storage', async () => {
    const { log, host, deps, drawFrame } = harness({
      inside: false,
      storage: () => {
        throw new Error('SecurityError');
      },
    });
    const boot = bootMainPage(deps);
    await host.settle();
    await drawFrame();
    await boot;
    expect(log).toEqual(['mount #app', 'init', 'settle', 'frame requested', 'show']);
  });

  it('still shows the window when the start-up gate fails, without mounting', async () => {
    const { log, host, deps, drawFrame } = harness();
    const boot = bootMainPage(deps);
    // Watched from the start, so its rejection is never one that nobody handles.
    const rejected = expect(boot).rejects.toBe('kaputt');
    await host.reject('wait_for_startup', 'kaputt');
    await drawFrame();
    await rejected;
    expect(log).toEqual(['frame requested', 'show']);
  });

  it('stops without #app: nothing mounted, nothing called, the window stays hidden', async () => {
    const { log, host, deps } = harness({ root: false });
    await expect(bootMainPage(deps)).rejects.toThrow('#app fehlt in index.html');
    expect(log).toEqual([]);
    expect(host.calls).toEqual([]);
  });
});
