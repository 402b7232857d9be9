// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from './fake-host';
import { accountStatus, catalogGame, installation } from './fixtures';
import { LauncherStore } from './launcher-store';
import type { DownloadItem } from './types';

const START = Date.UTC(2024, 2, 5, 12, 0, 0);

let host: FakeHost;
let store: LauncherStore;

const games = [
  catalogGame('g1', { name: 'Erstes', sizeBytes: 100 }),
  catalogGame('g2', { name: 'Zweites', sizeBytes: 200, version: '2.0.0' }),
  catalogGame('g3', { name: 'Drittes', sizeBytes: 300 }),
  catalogGame('soon', { status: 'coming-soon' }),
];

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
  host = new FakeHost()
    .respond('account_status', accountStatus())
    .respond('get_catalog', { games, offline: false })
    .respond('get_library', [])
    .respond('get_installs', [])
    .respond('running_game', null)
    .respond('pause_install', null)
    .respond('cancel_install', null);
  store = new LauncherStore(host);
  await store.init();
  await host.settle();
});

afterEach(() => {
  // Whatever a scenario did, the page never had two installs running.
  expect(host.maxOutstanding('install_game')).toBeLessThanOrEqual(1);
  vi.useRealTimers();
});

const ids = () => store.downloads.value.map((item) => item.gameId);
const states = () => store.downloads.value.map((item) => `${item.gameId}:${item.state}`);
const started = () => host.calls.filter((c) => c.command === 'install_game').map((c) => c.args?.gameId);
const sent = (command: string) => host.calls.filter((c) => c.command === command).map((c) => c.args?.gameId);

describe('download queue', () => {
  it('runs three installs one after another, oldest first, newest at the top of the list', async () => {
    store.install('g3');
    store.install('g2');
    store.install('g1');
    expect(ids()).toEqual(['g1', 'g2', 'g3']);
    expect(states()).toEqual(['g1:queued', 'g2:queued', 'g3:downloading']);
    expect(started()).toEqual(['g3']);

    await host.answer('install_game', installation('g3'));
    expect(started()).toEqual(['g3', 'g2']);
    await host.answer('install_game', installation('g2', { version: '2.0.0' }));
    expect(started()).toEqual(['g3', 'g2', 'g1']);
    await host.answer('install_game', installation('g1'));
    expect(states()).toEqual(['g1:done', 'g2:done', 'g3:done']);
    expect(store.activeDownloads.value).toEqual([]);
    expect(store.installs.value.map((r) => r.gameId)).toEqual(['g3', 'g2', 'g1']);
  });

  it('queues an item with the catalog values and finishes it with the answer', async () => {
    store.installs.value = [installation('g2', { version: '1.0.0' }), installation('g1')];
    store.install('g2');
    const queued: DownloadItem = {
      gameId: 'g2',
      version: '2.0.0',
      isUpdate: true,
      phase: 'game',
      totalBytes: 200,
      doneBytes: 0,
      bytesPerSecond: 0,
      state: 'downloading',
      error: null,
      finishedAt: null,
      archiveBytes: 0,
    };
    expect(store.downloads.value).toEqual([queued]);
    expect(Object.keys(store.downloads.value[0])).toEqual(Object.keys(queued));

    host.emit('install-progress', { gameId: 'g2', phase: 'game', doneBytes: 210, totalBytes: 210, bytesPerSecond: 0 });
    host.emit('install-progress', { gameId: 'g2', phase: 'runtime', doneBytes: 50, totalBytes: 80, bytesPerSecond: 10 });
    host.emit('install-progress', { gameId: 'g2', phase: 'done', doneBytes: 1, totalBytes: 1, bytesPerSecond: 0 });
    host.emit('install-progress', { gameId: 'nobody', phase: 'game', doneBytes: 1, totalBytes: 1, bytesPerSecond: 1 });
    const engine = { phase: 'runtime', doneBytes: 50, totalBytes: 80, archiveBytes: 210 } as const;
    expect(store.activeDownload('g2')).toEqual({ ...queued, ...engine, bytesPerSecond: 10 });
    expect(ids()).toEqual(['g2']);

    vi.setSystemTime(START + 1234);
    await host.answer('install_game', installation('g2', { version: '2.0.0' }));
    // The counts stay the last reported ones; the archive's own size stays beside them.
    expect(store.downloads.value).toEqual([
      { ...queued, ...engine, phase: 'done', state: 'done', finishedAt: '2024-03-05T12:00:01.234Z' },
    ]);
    // One record per game: the update replaced the old one, at the end.
    expect(store.installs.value).toEqual([installation('g1'), installation('g2', { version: '2.0.0' })]);
    expect(store.activeDownload('g2')).toBeUndefined();
  });

  it('starts the next item once the core answers "PAUSED"', async () => {
    store.install('g1');
    store.install('g2');
    store.pause('g1');
    expect(sent('pause_install')).toEqual(['g1']);
    expect(states()).toEqual(['g2:queued', 'g1:downloading']);

    host.emit('install-progress', { gameId: 'g1', phase: 'game', doneBytes: 40, totalBytes: 100, bytesPerSecond: 9 });
    await host.reject('install_game', 'PAUSED');
    expect(states()).toEqual(['g2:downloading', 'g1:paused']);
    expect(store.activeDownload('g1')).toMatchObject({ doneBytes: 40, bytesPerSecond: 0, error: null });
    expect(started()).toEqual(['g1', 'g2']);
    expect(store.notice.value).toBeNull();
  });

  it('starts a resumed old item before items added after it', async () => {
    store.install('g1');
    store.install('g2');
    store.pause('g1');
    await host.reject('install_game', 'PAUSED');
    store.install('g3');
    store.resume('g1');
    expect(states()).toEqual(['g3:queued', 'g2:downloading', 'g1:queued']);

    await host.answer('install_game', installation('g2'));
    expect(started()).toEqual(['g1', 'g2', 'g1']);
    await host.answer('install_game', installation('g1'));
    expect(started()).toEqual(['g1', 'g2', 'g1', 'g3']);
  });

  it('resumes at once when nothing downloads', async () => {
    store.install('g1');
    await host.reject('install_game', 'Netzwerkfehler: 500');
    store.resume('g1');
    expect(states()).toEqual(['g1:downloading']);
    expect(store.activeDownload('g1')?.error).toBeNull();
    expect(started()).toEqual(['g1', 'g1']);
    store.resume('g1');
    expect(started()).toEqual(['g1', 'g1']);
  });

  it('pauses a queued item in the page only; it is skipped when its turn comes', async () => {
    store.install('g1');
    store.install('g2');
    store.pause('g2');
    expect(sent('pause_install')).toEqual([]);
    await host.answer('install_game', installation('g1'));
    expect(states()).toEqual(['g2:paused', 'g1:done']);
    expect(started()).toEqual(['g1']);
  });

  it.each([
    ['queued', async () => {
      store.install('g1');
      store.install('g2');
    }],
    ['paused', async () => {
      store.install('g2');
      store.pause('g2');
      await host.reject('install_game', 'PAUSED');
      store.install('g1');
    }],
    ['failed', async () => {
      store.install('g2');
      await host.reject('install_game', 'Netzwerkfehler: 500');
      store.install('g1');
    }],
  ])('cancel of a %s item removes it at once and still tells the core', async (_state, arrange) => {
    await arrange();
    store.cancel('g2');
    expect(ids()).toEqual(['g1']);
    expect(sent('cancel_install')).toEqual(['g2']);
  });

  it('cancel of the downloading item waits for "CANCELLED", then the next starts', async () => {
    store.install('g1');
    store.install('g2');
    store.cancel('g1');
    expect(sent('cancel_install')).toEqual(['g1']);
    expect(ids()).toEqual(['g2', 'g1']);
    await host.reject('install_game', 'CANCELLED');
    expect(states()).toEqual(['g2:downloading']);
    expect(store.notice.value).toBeNull();
  });

  it('a failure leaves the item failed with its text and raises "Name: text"', async () => {
    store.install('g1');
    host.emit('install-progress', { gameId: 'g1', phase: 'game', doneBytes: 10, totalBytes: 100, bytesPerSecond: 5 });
    await host.reject('install_game', 'Keine Verbindung zum Server. Prüf deine Internetverbindung.');
    expect(store.activeDownload('g1')).toMatchObject({ state: 'failed', bytesPerSecond: 0, doneBytes: 10 });
    expect(store.activeDownload('g1')?.error).toBe('Keine Verbindung zum Server. Prüf deine Internetverbindung.');
    expect(store.notice.value).toEqual({ text: 'Erstes: Keine Verbindung zum Server. Prüf deine Internetverbindung.', kind: 'error' });
  });

  it('names the game by its id when it has left the catalog', async () => {
    store.install('g1');
    store.catalog.value = [];
    await host.reject('install_game', new Error('weg'));
    expect(store.notice.value?.text).toBe('g1: weg');
  });

  it('ignores installs of unknown, coming-soon and already queued, paused or failed games', async () => {
    store.install('g1');
    store.install('missing');
    store.install('soon');
    store.install('g1');
    await host.reject('install_game', 'PAUSED');
    store.install('g1');
    expect(states()).toEqual(['g1:paused']);
    store.install('g2');
    await host.reject('install_game', 'Netzwerkfehler: 500');
    store.install('g2');
    expect(states()).toEqual(['g2:failed', 'g1:paused']);
    expect(store.activeDownload('g2')?.error).toBe('Netzwerkfehler: 500');
    expect(started()).toEqual(['g1', 'g2']);
  });

  it('keeps the download\'s counts while unpacking, so the bar stays full', () => {
    store.install('g1');
    host.emit('install-progress', { gameId: 'g1', phase: 'game', doneBytes: 120, totalBytes: 120, bytesPerSecond: 0 });
    host.emit('install-progress', { gameId: 'g1', phase: 'unpack', doneBytes: 0, totalBytes: 1, bytesPerSecond: 0 });
    expect(store.activeDownload('g1')).toMatchObject({ phase: 'unpack', doneBytes: 120, totalBytes: 120, archiveBytes: 120 });
  });

  // The views offer no pause while unpacking, but the request may come; the core then either
  // completes the install or pauses it before fetching the engine build. Either way the item ends.
  it.each([
    ['completes', () => host.answer('install_game', installation('g1')), 'g1:done'],
    ['pauses', () => host.reject('install_game', 'PAUSED'), 'g1:paused'],
  ])('a pause while unpacking is sent; the item stays until the install %s', async (_outcome, settle, ends) => {
    store.install('g1');
    store.install('g2');
    host.emit('install-progress', { gameId: 'g1', phase: 'game', doneBytes: 100, totalBytes: 100, bytesPerSecond: 0 });
    host.emit('install-progress', { gameId: 'g1', phase: 'unpack', doneBytes: 0, totalBytes: 1, bytesPerSecond: 0 });
    store.pause('g1');
    expect(sent('pause_install')).toEqual(['g1']);
    expect(states()).toEqual(['g2:queued', 'g1:downloading']);

    await settle();
    expect(states()).toEqual(['g2:downloading', ends]);
    expect(store.downloads.value[1]).toMatchObject({ doneBytes: 100, totalBytes: 100, bytesPerSecond: 0 });
    expect(store.notice.value).toBeNull();
  });

  it('merges progress into an item that is not downloading without changing its state', async () => {
    store.install('g1');
    store.install('g2');
    store.pause('g1');
    await host.reject('install_game', 'PAUSED');
    // A late event of the stopped install, and one for the waiting item.
    host.emit('install-progress', { gameId: 'g1', phase: 'game', doneBytes: 60, totalBytes: 100, bytesPerSecond: 5 });
    store.install('g3');
    host.emit('install-progress', { gameId: 'g3', phase: 'game', doneBytes: 30, totalBytes: 300, bytesPerSecond: 0 });
    expect(states()).toEqual(['g3:queued', 'g2:downloading', 'g1:paused']);
    expect(store.activeDownload('g1')).toMatchObject({ doneBytes: 60, totalBytes: 100, archiveBytes: 60 });
    expect(store.activeDownload('g3')).toMatchObject({ doneBytes: 30, totalBytes: 300 });

    // A finished item never changes.
    await host.answer('install_game', installation('g2'));
    const list = store.downloads.value;
    host.emit('install-progress', { gameId: 'g2', phase: 'game', doneBytes: 1, totalBytes: 2, bytesPerSecond: 1 });
    expect(store.downloads.value).toBe(list);
  });

  it('adds a new item for a game installed again; clearing drops only finished items', async () => {
    store.install('g1');
    await host.answer('install_game', installation('g1'));
    store.install('g1');
    await host.answer('install_game', installation('g1'));
    store.install('g1');
    store.install('g2');
    expect(states()).toEqual(['g2:queued', 'g1:downloading', 'g1:done', 'g1:done']);
    expect(store.activeDownloads.value.map((i) => i.gameId)).toEqual(['g2', 'g1']);
    store.clearFinishedDownloads();
    expect(states()).toEqual(['g2:queued', 'g1:downloading']);
  });

  it('replaces the list and the changed item, never changing one in place', () => {
    store.install('g1');
    store.install('g2');
    const list = store.downloads.value;
    const [second, first] = list;
    host.emit('install-progress', { gameId: 'g1', phase: 'unpack', doneBytes: 0, totalBytes: 1, bytesPerSecond: 0 });
    expect(store.downloads.value).not.toBe(list);
    expect(store.downloads.value[0]).toBe(second);
    expect(store.downloads.value[1]).not.toBe(first);
    expect(first.phase).toBe('game');
  });

  it('a refused pause or cancel is not shown', async () => {
    host.refuse('cancel_install', 'Ungültige Spiel-ID: g1').refuse('pause_install', 'kaputt');
    store.install('g1');
    store.install('g2');
    store.pause('g1');
    store.cancel('g2');
    await host.settle();
    expect(store.notice.value).toBeNull();
  });
});
