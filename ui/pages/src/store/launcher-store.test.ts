// @vitest-environment node
// The store runs in plain Node: no window, no document.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effect } from '@preact/signals';
import { FakeHost, type FakeCall } from './fake-host';
import { accountStatus, catalogGame, installation, libraryEntry } from './fixtures';
import { LauncherStore } from './launcher-store';
import type { Route } from './types';

const START = Date.UTC(2024, 2, 5, 12, 0, 0);
const EVENTS = ['install-progress', 'game-exited', 'library-changed', 'account-changed'];

function commandsOf(host: FakeHost): string[] {
  return host.calls.map((call) => call.command);
}

/** A store whose init has been answered with the given reads; the background refresh waits. */
async function started(
  reads: { account?: unknown; library?: unknown[]; installs?: unknown[]; running?: unknown; games?: unknown[] } = {},
) {
  const host = new FakeHost()
    .respond('account_status', reads.account ?? accountStatus())
    .respond('get_library', reads.library ?? [])
    .respond('get_installs', reads.installs ?? [])
    .respond('running_game', reads.running ?? null);
  const store = new LauncherStore(host);
  const init = store.init();
  await host.answer('get_catalog', { games: reads.games ?? [], offline: false });
  await init;
  return { host, store };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('init', () => {
  it('runs without a window', () => {
    expect(typeof window).toBe('undefined');
    expect(new LauncherStore(new FakeHost()).now.value).toBe(START);
  });

  it('reads nothing before all four listeners are registered, then the account, then the four reads together', async () => {
    const host = new FakeHost();
    host.holdListeners();
    const store = new LauncherStore(host);
    const init = store.init();
    await host.settle();
    expect([...host.registrations].sort()).toEqual([...EVENTS].sort());

    for (const event of EVENTS.slice(0, 3)) await host.releaseListeners(event);
    expect(host.calls).toEqual([]);
    await host.releaseListeners();
    expect(commandsOf(host)).toEqual(['account_status']);

    await host.answer('account_status', accountStatus());
    expect(store.account.value).toEqual(accountStatus());
    expect(commandsOf(host)).toEqual(['account_status', 'get_catalog', 'get_library', 'get_installs', 'running_game']);
    expect(host.calls[1].args).toEqual({ refresh: false });

    await host.answer('get_library', [libraryEntry('ember')]);
    await host.answer('get_installs', [installation('ember')]);
    expect(store.ready.value).toBe(false);
    expect(store.library.value).toEqual([]);
    await host.answer('running_game', null);
    await init;
    expect(store.library.value).toEqual([libraryEntry('ember')]);
    expect(store.installs.value).toEqual([installation('ember')]);
    expect(store.running.value).toBeNull();
    expect(store.route.value).toEqual({ name: 'library' });
    expect(store.ready.value).toBe(true);
  });

  it('is ready once the account and the local reads are in; the catalog comes when it comes, then the refresh', async () => {
    const host = new FakeHost().respond('account_status', accountStatus()).respond('get_library', []).respond('get_installs', []).respond('running_game', null);
    const store = new LauncherStore(host);
    await store.init();
    expect(store.ready.value).toBe(true);
    expect(store.route.value).toEqual({ name: 'shop' });
    expect(store.catalogLoading.value).toBe(true);
    expect(store.catalog.value).toEqual([]);
    // The refresh waits for the first answer.
    expect(host.calls.filter((c) => c.command === 'get_catalog').map((c) => c.args)).toEqual([{ refresh: false }]);

    const games = [catalogGame('ember')];
    await host.answer('get_catalog', { games, offline: true });
    expect(store.catalog.value).toEqual(games);
    expect(store.catalogLoading.value).toBe(false);
    expect(store.catalogOffline.value).toBe(false); // the first answer's flag is not read
    expect(host.calls.filter((c) => c.command === 'get_catalog').map((c) => c.args)).toEqual([{ refresh: false }, { refresh: true }]);
    expect(host.pending('get_catalog')).toHaveLength(1);
  });

  it('has the catalog at its end when the catalog is answered before the local reads', async () => {
    const games = [catalogGame('ember')];
    const host = new FakeHost().respond('account_status', accountStatus());
    const store = new LauncherStore(host);
    const init = store.init();
    await host.answer('get_catalog', { games, offline: false });
    await host.answer('get_library', []);
    await host.answer('get_installs', []);
    // What the boot settles and shows once init has completed.
    let atEnd: unknown = null;
    void init.then(() => {
      atEnd = { catalog: store.catalog.value, loading: store.catalogLoading.value };
    });
    await host.answer('running_game', null);
    expect(atEnd).toEqual({ catalog: games, loading: false });
  });

  it.each([
    [
      'a "library-changed" wins over get_library',
      'get_library',
      (host: FakeHost) => host.emit('library-changed', [libraryEntry('moss')]),
      [],
      (store: LauncherStore) => [store.library.value, store.route.value],
      [[libraryEntry('moss')], { name: 'library' }],
    ],
    [
      'an "account-changed" wins over account_status',
      'account_status',
      (host: FakeHost) => host.emit('account-changed', accountStatus({ online: false, pending: 2 })),
      accountStatus(),
      (store: LauncherStore) => store.account.value,
      accountStatus({ online: false, pending: 2 }),
    ],
    [
      'a "game-exited" wins over running_game',
      'running_game',
      (host: FakeHost) => host.emit('game-exited', { gameId: 'ember', seconds: 5, entry: null }),
      { gameId: 'ember', startedAt: '', elapsedSeconds: 5 },
      (store: LauncherStore) => store.running.value,
      null,
    ],
  ])('an event that comes in after its read was sent wins: %s', async (_what, read, event, answer, seen, expected) => {
    const host = new FakeHost()
      .respond('account_status', accountStatus())
      .respond('get_catalog', { games: [], offline: false })
      .respond('get_library', [])
      .respond('get_installs', [])
      .respond('running_game', null)
      .hold(read);
    const store = new LauncherStore(host);
    const init = store.init();
    await host.settle();
    expect(host.pending(read)).toHaveLength(1);
    event(host);
    await host.answer(read, answer);
    await init;
    expect(seen(store)).toEqual(expected);
    expect(vi.getTimerCount()).toBe(0); // no ticker for a game that has ended
  });

  it('starts on the shop with an empty library', async () => {
    const { store } = await started({ library: [] });
    expect(store.route.value).toEqual({ name: 'shop' });
  });

  it('takes back a game that was already running, with the ticker', async () => {
    const { store } = await started({ running: { gameId: 'ember', startedAt: '2024-03-05T11:00:00Z', elapsedSeconds: 90.5 } });
    expect(store.running.value).toEqual({ gameId: 'ember', startedAt: START - 90_500 });
    vi.advanceTimersByTime(1000);
    expect(store.now.value).toBe(START + 1000);
  });

  it.each([
    ['an event registration', (host: FakeHost) => host.failListeners('Diese Seite läuft nicht in Tolvara Forge.')],
    ['account_status', (host: FakeHost) => host.refuse('account_status', 'kaputt')],
    ['get_library', (host: FakeHost) => host.refuse('get_library', 'kaputt')],
    ['get_installs', (host: FakeHost) => host.refuse('get_installs', 'kaputt')],
    ['running_game', (host: FakeHost) => host.refuse('running_game', 'kaputt')],
  ])('fails when %s fails, and stays not ready', async (_what, script) => {
    const host = new FakeHost()
      .respond('account_status', accountStatus())
      .respond('get_catalog', { games: [], offline: false })
      .respond('get_library', [])
      .respond('get_installs', [])
      .respond('running_game', null);
    script(host);
    const store = new LauncherStore(host);
    await expect(store.init()).rejects.toBeDefined();
    await host.settle();
    expect(store.ready.value).toBe(false);
    expect(store.notice.value).toBeNull();
    expect(host.pending('get_catalog')).toEqual([]);
    expect(host.calls.filter((c) => c.command === 'get_catalog' && c.args?.refresh)).toEqual([]);
  });

  it('goes on without a catalog, and the failed refresh replaces the first notice', async () => {
    const host = new FakeHost()
      .respond('account_status', accountStatus())
      .respond('get_library', [])
      .respond('get_installs', [])
      .respond('running_game', null);
    const store = new LauncherStore(host);
    const init = store.init();
    await host.reject('get_catalog', 'Dateifehler: weg');
    await init;
    expect(store.ready.value).toBe(true);
    expect(store.notice.value).toEqual({ text: 'Shop konnte nicht geladen werden: Dateifehler: weg', kind: 'error' });
    await host.reject('get_catalog', new Error('Keine Verbindung zum Server.'));
    expect(store.notice.value).toEqual({ text: 'Shop nicht erreichbar: Keine Verbindung zum Server.', kind: 'error' });
    expect(store.catalogOffline.value).toBe(true);
  });
});

describe('refreshCatalog', () => {
  it('takes the games and the offline flag of the answer', async () => {
    const { host, store } = await started({ games: [catalogGame('old')] });
    await host.answer('get_catalog', { games: [catalogGame('cached')], offline: true });
    expect(store.catalog.value).toEqual([catalogGame('cached')]);
    expect(store.catalogOffline.value).toBe(true);
  });

  it('keeps the catalog it has when the answer brings the same games, and takes one that differs in any field', async () => {
    const games = [catalogGame('ember'), catalogGame('moss')];
    const { host, store } = await started({ games });
    const shown = store.catalog.value;
    let changes = 0;
    const stop = effect(() => {
      void store.catalog.value;
      changes++;
    });
    await host.answer('get_catalog', { games: structuredClone(games), offline: false });
    expect(store.catalog.value).toBe(shown);
    expect(changes).toBe(1);

    void store.refreshCatalog();
    const renamed = [catalogGame('ember'), { ...catalogGame('moss'), version: '2.0.0' }];
    await host.answer('get_catalog', { games: renamed, offline: false });
    expect(store.catalog.value).toEqual(renamed);
    expect(changes).toBe(2);
    stop();
  });

  it('only marks the shop offline when games are already known', async () => {
    const { host, store } = await started({ games: [catalogGame('ember')] });
    await host.reject('get_catalog', 'Keine Verbindung zum Server.');
    expect(store.catalogOffline.value).toBe(true);
    expect(store.catalog.value).toEqual([catalogGame('ember')]);
    expect(store.notice.value).toBeNull();
  });
});

describe('overlapping catalog calls', () => {
  const catalogCalls = (host: FakeHost) => host.calls.filter((c) => c.command === 'get_catalog');

  /** A started store whose start-up refresh waits, with a sign-in whose refresh waits too. */
  async function signedInDuringTheRefresh() {
    const { host, store } = await started({ games: [catalogGame('first')] });
    host.respond('login', accountStatus()).respond('get_library', []);
    await store.login('a@b.de', 'x');
    const [, startup, signIn] = catalogCalls(host);
    expect([startup.args, signIn.args, startup.settled, signIn.settled]).toEqual([{ refresh: true }, { refresh: true }, false, false]);
    return { host, store, startup, signIn };
  }

  it('a late failure of the older refresh leaves the newer success alone', async () => {
    const { host, store, startup, signIn } = await signedInDuringTheRefresh();
    signIn.answer({ games: [catalogGame('new')], offline: false });
    await host.settle();
    startup.reject('Keine Verbindung zum Server.');
    await host.settle();
    expect(store.catalogOffline.value).toBe(false);
    expect(store.catalog.value).toEqual([catalogGame('new')]);
    expect(store.notice.value).toBeNull();
  });

  it('a late answer of the older refresh does not put older games back', async () => {
    const { host, store, startup, signIn } = await signedInDuringTheRefresh();
    signIn.reject('Keine Verbindung zum Server.');
    await host.settle();
    startup.answer({ games: [catalogGame('old')], offline: false });
    await host.settle();
    expect(store.catalogOffline.value).toBe(true);
    expect(store.catalog.value).toEqual([catalogGame('first')]);
  });

  it('an older answer that arrives first is shown until the newer one comes', async () => {
    const { host, store, startup, signIn } = await signedInDuringTheRefresh();
    startup.reject('Keine Verbindung zum Server.');
    await host.settle();
    expect(store.catalogOffline.value).toBe(true);
    signIn.answer({ games: [catalogGame('new')], offline: false });
    await host.settle();
    expect(store.catalogOffline.value).toBe(false);
    expect(store.catalog.value).toEqual([catalogGame('new')]);
  });

  it('a late first answer neither brings older games back nor a notice', async () => {
    for (const late of [
      (call: FakeCall) => call.answer({ games: [catalogGame('cached')], offline: false }),
      (call: FakeCall) => call.reject('Keine Verbindung zum Server.'),
    ]) {
      // A first start without a cache: the sign-in comes before the first fetch has ended.
      const host = new FakeHost()
        .respond('account_status', accountStatus({ signedIn: false, username: null }))
        .respond('get_library', [])
        .respond('get_installs', [])
        .respond('running_game', null)
        .respond('login', accountStatus());
      const store = new LauncherStore(host);
      await store.init();
      await store.login('a@b.de', 'x');
      const [first, signIn] = catalogCalls(host);
      signIn.answer({ games: [catalogGame('fresh')], offline: false });
      await host.settle();
      expect(store.catalogLoading.value).toBe(false);
      late(first);
      await host.settle();
      expect(store.catalog.value).toEqual([catalogGame('fresh')]);
      expect(store.notice.value).toBeNull();
      // The start-up refresh still follows the first answer, and it is the newest call.
      const startup = catalogCalls(host)[2];
      expect(startup.args).toEqual({ refresh: true });
      startup.answer({ games: [catalogGame('newest')], offline: true });
      await host.settle();
      expect([store.catalog.value, store.catalogOffline.value]).toEqual([[catalogGame('newest')], true]);
    }
  });
});

describe('navigate', () => {
  const library = [libraryEntry('first'), libraryEntry('second')];

  it.each<[string, unknown[], Route[], Route]>([
    ['the first entry without a remembered id', library, [{ name: 'library' }], { name: 'library', gameId: 'first' }],
    ['the route id, remembered', library, [{ name: 'library', gameId: 'second' }, { name: 'shop' }, { name: 'library' }], { name: 'library', gameId: 'second' }],
    ['a remembered id not in the library', library, [{ name: 'library', gameId: 'gone' }, { name: 'library' }], { name: 'library', gameId: 'gone' }],
    ['no id at all with an empty library', [], [{ name: 'library' }], { name: 'library' }],
    ['any other route unchanged', library, [{ name: 'shop-game', gameId: 'whatever' }], { name: 'shop-game', gameId: 'whatever' }],
  ])('library: %s', async (_what, entries, routes, expected) => {
    const { store } = await started({ library: entries });
    for (const route of routes) store.navigate(route);
    expect(store.route.value).toEqual(expected);
  });

  it('remembers nothing when no id was found, and init and login do not remember', async () => {
    const { host, store } = await started({ library: [] });
    store.navigate({ name: 'library' });
    expect(store.route.value).toEqual({ name: 'library' });
    host.emit('library-changed', library);
    store.navigate({ name: 'library' });
    expect(store.route.value).toEqual({ name: 'library', gameId: 'first' });

    // init and login route to the library without an id and remember none: after they ran, a
    // library route without an id again takes the first entry of the library.
    const second = await started({ library });
    expect(second.store.route.value).toEqual({ name: 'library' });
    second.host.respond('login', accountStatus()).respond('get_library', library);
    await second.store.login('a@b.de', 'x');
    expect(second.store.route.value).toEqual({ name: 'library' });
    second.host.emit('library-changed', [...library].reverse());
    second.store.navigate({ name: 'library' });
    expect(second.store.route.value).toEqual({ name: 'library', gameId: 'second' });
  });
});

describe('notices', () => {
  it('keep a notice raised 6 s after another for 7 s from its own start', () => {
    const store = new LauncherStore(new FakeHost());
    store.showNotice('eins');
    vi.advanceTimersByTime(6000);
    store.showNotice('zwei', 'info');
    vi.advanceTimersByTime(6999);
    expect(store.notice.value).toEqual({ text: 'zwei', kind: 'info' });
    vi.advanceTimersByTime(1);
    expect(store.notice.value).toBeNull();
  });

  it('dismiss at once; a later notice gets its full time', () => {
    const store = new LauncherStore(new FakeHost());
    store.showNotice('eins');
    vi.advanceTimersByTime(1000);
    store.dismissNotice();
    expect(store.notice.value).toBeNull();
    vi.advanceTimersByTime(4000);
    store.showNotice('zwei');
    vi.advanceTimersByTime(6999);
    expect(store.notice.value).toEqual({ text: 'zwei', kind: 'error' });
    vi.advanceTimersByTime(1);
    expect(store.notice.value).toBeNull();
  });
});

describe('account', () => {
  it('login: a failure is returned for the form, without a notice', async () => {
    const { host, store } = await started();
    host.refuse('login', 'E-Mail oder Passwort stimmt nicht.');
    await expect(store.login(' a@b.de ', 'x')).resolves.toBe('E-Mail oder Passwort stimmt nicht.');
    expect(host.calls.find((c) => c.command === 'login')?.args).toEqual({ email: ' a@b.de ', password: 'x' });
    expect(store.notice.value).toBeNull();
  });

  it.each<[unknown[], Route]>([
    [[], { name: 'shop' }],
    [[libraryEntry('ember')], { name: 'library' }],
  ])('login: sets the account, reloads the library, routes and refreshes (%#)', async (entries, route) => {
    const { host, store } = await started();
    store.navigate({ name: 'profile' });
    const signedIn = accountStatus({ username: 'neu' });
    host.respond('login', signedIn).respond('get_library', entries);
    const refreshes = host.pending('get_catalog').length;
    await expect(store.login('a@b.de', 'x')).resolves.toBeNull();
    expect(store.account.value).toEqual(signedIn);
    expect(store.library.value).toEqual(entries);
    expect(store.route.value).toEqual(route);
    expect(host.pending('get_catalog')).toHaveLength(refreshes + 1);
  });

  it('login: the account, the library and the route change in one step, after the library has been read', async () => {
    const { host, store } = await started({ account: accountStatus({ signedIn: false, username: null }), library: [] });
    const seen: unknown[] = [];
    const stop = effect(() => {
      seen.push([store.signedIn.value, store.route.value.name, store.library.value.length]);
    });
    host.respond('login', () => {
      // The core tells of the sign-in before it answers.
      host.emit('account-changed', accountStatus({ pending: 1 }));
      host.emit('library-changed', [libraryEntry('ember')]);
      return accountStatus();
    });
    host.hold('get_library');
    const login = store.login('a@b.de', 'x');
    await host.settle();
    expect(host.pending('get_library')).toHaveLength(1);
    expect(store.signedIn.value).toBe(false);
    await host.answer('get_library', [libraryEntry('ember'), libraryEntry('moss')]);
    await expect(login).resolves.toBeNull();
    stop();
    expect(seen).toEqual([
      [false, 'shop', 0],
      [false, 'shop', 1], // the event's library, not shown while signed out
      [true, 'library', 2],
    ]);
    // The event came after the sign-in was sent: it is at least as new as the answer.
    expect(store.account.value).toEqual(accountStatus({ pending: 1 }));
  });

  it('login: events that come in after its reads were sent win', async () => {
    const { host, store } = await started({ account: accountStatus({ signedIn: false, username: null }) });
    host.respond('login', accountStatus()).hold('get_library');
    const login = store.login('a@b.de', 'x');
    await host.settle();
    host.emit('library-changed', [libraryEntry('moss')]);
    host.emit('account-changed', accountStatus({ online: false }));
    await host.answer('get_library', [libraryEntry('ember')]);
    await login;
    expect(store.library.value).toEqual([libraryEntry('moss')]);
    expect(store.account.value).toEqual(accountStatus({ online: false }));
    expect(store.route.value).toEqual({ name: 'library' });
  });

  it('login: a failed sign-in still takes what the core reported meanwhile', async () => {
    const { host, store } = await started({ account: accountStatus({ signedIn: false, username: null }) });
    const offline = accountStatus({ signedIn: false, username: null, online: false });
    host.refuse('login', 'Keine Verbindung zum Tolvara-Server.');
    const login = store.login('a@b.de', 'x');
    host.emit('account-changed', offline);
    await expect(login).resolves.toBe('Keine Verbindung zum Tolvara-Server.');
    expect(store.account.value).toEqual(offline);
    // Later events apply at once again.
    host.emit('account-changed', accountStatus({ signedIn: false, username: null }));
    expect(store.account.value?.online).toBe(true);
  });

  it('login: a sign-in that a sign-out overtook stays on the form: no library read, no route, no refresh', async () => {
    const { host, store } = await started({ account: accountStatus({ signedIn: false, username: null }), library: [] });
    store.navigate({ name: 'profile' });
    const out = accountStatus({ signedIn: false, username: null });
    host.respond('login', () => {
      // Signed out again before the answer came (another window's sign-out).
      host.emit('account-changed', out);
      return accountStatus({ username: 'mara' });
    });
    const refreshes = host.pending('get_catalog').length;
    await expect(store.login('a@b.de', 'x')).resolves.toBeNull();
    expect(host.calls.filter((c) => c.command === 'get_library')).toHaveLength(1);
    expect(store.account.value).toEqual(out);
    expect(store.route.value).toEqual({ name: 'profile' });
    expect(host.pending('get_catalog')).toHaveLength(refreshes);
  });

  it('login: a failed sign-in whose held status says signed in goes the road of a sign-in', async () => {
    const { host, store } = await started({ account: accountStatus({ signedIn: false, username: null }), library: [] });
    store.navigate({ name: 'profile' });
    const seen: unknown[] = [];
    const stop = effect(() => {
      seen.push([store.signedIn.value, store.route.value.name, store.library.value.length]);
    });
    host.respond('login', () => {
      // Signed in meanwhile (the account loop), though this call fails.
      host.emit('account-changed', accountStatus({ username: 'mara' }));
      throw 'Keine Verbindung zum Tolvara-Server.';
    });
    host.hold('get_library');
    const refreshes = host.pending('get_catalog').length;
    const login = store.login('a@b.de', 'x');
    await host.settle();
    // The old route's view never shows signed in: the library is read first.
    expect(host.pending('get_library')).toHaveLength(1);
    expect(store.signedIn.value).toBe(false);
    await host.answer('get_library', [libraryEntry('ember')]);
    await expect(login).resolves.toBe('Keine Verbindung zum Tolvara-Server.');
    stop();
    expect(seen).toEqual([
      [false, 'profile', 0],
      [true, 'library', 1],
    ]);
    expect(store.account.value).toEqual(accountStatus({ username: 'mara' }));
    expect(host.pending('get_catalog')).toHaveLength(refreshes + 1);
  });

  it('logout: an "account-changed" that comes in after the account read was sent wins', async () => {
    const { host, store } = await started({ library: [libraryEntry('ember')] });
    host.respond('logout', null).hold('account_status');
    const logout = store.logout(true);
    await host.settle();
    const out = accountStatus({ signedIn: false, username: null });
    host.emit('account-changed', out);
    await host.answer('account_status', accountStatus());
    await logout;
    expect(store.account.value).toEqual(out);
    expect(store.library.value).toEqual([]);
  });

  it('login and logout never reject: a failed follow-up read becomes a notice', async () => {
    const { host, store } = await started({ library: [libraryEntry('ember')] });
    host.respond('login', accountStatus()).refuse('get_library', 'Interner Fehler: weg');
    await expect(store.login('a@b.de', 'x')).resolves.toBeNull();
    expect(store.notice.value?.text).toBe('Interner Fehler: weg');
    expect(store.route.value).toEqual({ name: 'library' });

    host.respond('logout', null).refuse('account_status', 'Verbindung verloren');
    await expect(store.logout(true)).resolves.toBeNull();
    expect(store.notice.value?.text).toBe('Verbindung verloren');
  });

  it('logout: "UNSENT" answers "unsent" and leaves the account alone; force signs out', async () => {
    const { host, store } = await started({ library: [libraryEntry('ember')] });
    host.refuse('logout', 'UNSENT');
    await expect(store.logout(false)).resolves.toBe('unsent');
    expect(commandsOf(host).filter((c) => c === 'account_status')).toHaveLength(1);
    expect(store.notice.value).toBeNull();
    expect(store.library.value).toHaveLength(1);

    host.respond('logout', null).respond('account_status', accountStatus({ signedIn: false, username: null }));
    await expect(store.logout(true)).resolves.toBeNull();
    expect(host.calls.filter((c) => c.command === 'logout').map((c) => c.args)).toEqual([{ force: false }, { force: true }]);
    expect(store.signedIn.value).toBe(false);
    expect(store.library.value).toEqual([]);
  });

  it('logout: another refusal is a notice, and the account is read again', async () => {
    const { host, store } = await started({ library: [libraryEntry('ember')] });
    host.refuse('logout', 'Beende zuerst das laufende Spiel, dann kannst du dich abmelden.');
    await expect(store.logout(false)).resolves.toBeNull();
    expect(store.notice.value?.text).toBe('Beende zuerst das laufende Spiel, dann kannst du dich abmelden.');
    expect(commandsOf(host).filter((c) => c === 'account_status')).toHaveLength(2);
    expect(store.library.value).toHaveLength(1);
  });

  it('"account-changed" signed out empties the library and nothing else', async () => {
    const { host, store } = await started({ library: [libraryEntry('ember')], installs: [installation('ember')] });
    store.navigate({ name: 'profile' });
    const out = accountStatus({ signedIn: false, username: null, online: false });
    host.emit('account-changed', out);
    expect(store.account.value).toEqual(out);
    expect(store.library.value).toEqual([]);
    expect(store.installs.value).toHaveLength(1);
    expect(store.route.value).toEqual({ name: 'profile' });
    expect(store.serverOffline.value).toBe(true);
  });

  it('"library-changed" replaces the library', async () => {
    const { host, store } = await started();
    host.emit('library-changed', [libraryEntry('ember')]);
    expect(store.library.value).toEqual([libraryEntry('ember')]);
  });
});

describe('games', () => {
  const running = { gameId: 'ember', startedAt: '', elapsedSeconds: 0 };

  it('play while a game runs calls nothing and shows nothing', async () => {
    const { host, store } = await started({ running });
    const before = host.calls.length;
    await store.play('other');
    expect(host.calls).toHaveLength(before);
    expect(store.notice.value).toBeNull();
  });

  it('play while a launch is under way calls nothing and shows nothing', async () => {
    const { host, store } = await started({ library: [libraryEntry('ember')] });
    const first = store.play('ember');
    await store.play('ember');
    await store.play('other');
    expect(host.pending('launch_game')).toHaveLength(1);
    expect(host.calls.filter((c) => c.command === 'launch_game')).toHaveLength(1);
    await host.answer('launch_game', { gameId: 'ember', startedAt: '', elapsedSeconds: 0 });
    await first;
    expect(store.isRunning('ember')).toBe(true);
    expect(store.notice.value).toBeNull();
    host.emit('game-exited', { gameId: 'ember', seconds: 1, entry: null });

    // A refused launch ends the launch too.
    host.refuse('launch_game', 'Das Spiel ist nicht installiert.');
    await store.play('ember');
    host.respond('launch_game', { gameId: 'ember', startedAt: '', elapsedSeconds: 0 });
    await store.play('ember');
    expect(store.isRunning('ember')).toBe(true);
  });

  it('play starts the ticker; the exit stops it and leaves a null entry out', async () => {
    const { host, store } = await started({ library: [libraryEntry('ember', { playtimeMinutes: 3 })] });
    host.respond('launch_game', { gameId: 'ember', startedAt: '', elapsedSeconds: 0.25 });
    await store.play('ember');
    expect(host.calls.at(-1)?.args).toEqual({ gameId: 'ember' });
    expect(store.running.value).toEqual({ gameId: 'ember', startedAt: START - 250 });
    expect(store.isRunning('ember')).toBe(true);
    vi.advanceTimersByTime(3000);
    expect(store.now.value).toBe(START + 3000);

    const library = store.library.value;
    host.emit('game-exited', { gameId: 'ember', seconds: 3, entry: null });
    expect(store.running.value).toBeNull();
    expect(store.library.value).toBe(library);
    vi.advanceTimersByTime(5000);
    expect(store.now.value).toBe(START + 3000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('an exit replaces the game entry but adds none', async () => {
    const { host, store } = await started({ library: [libraryEntry('ember'), libraryEntry('moss')], running });
    const played = libraryEntry('ember', { playtimeMinutes: 12.5, lastPlayedAt: '2024-03-05T12:00:00Z' });
    host.emit('game-exited', { gameId: 'ember', seconds: 750, entry: played });
    expect(store.library.value).toEqual([played, libraryEntry('moss')]);
    host.emit('game-exited', { gameId: 'stranger', seconds: 1, entry: libraryEntry('stranger') });
    expect(store.library.value).toEqual([played, libraryEntry('moss')]);
  });

  it.each([
    ['play', (s: LauncherStore) => s.play('ember'), 'launch_game'],
    ['stop', (s: LauncherStore) => s.stop(), 'stop_game'],
    ['claim', (s: LauncherStore) => s.claim('ember'), 'claim_game'],
    ['uninstall', (s: LauncherStore) => s.uninstall('ember'), 'uninstall_game'],
  ])('%s shows the refusal and changes nothing', async (_what, act, command) => {
    const { host, store } = await started({ library: [libraryEntry('ember')], installs: [installation('ember')] });
    const before = { library: store.library.value, installs: store.installs.value, running: store.running.value };
    host.refuse(command, 'Es läuft schon ein Spiel.');
    await act(store);
    expect(store.notice.value).toEqual({ text: 'Es läuft schon ein Spiel.', kind: 'error' });
    expect({ library: store.library.value, installs: store.installs.value, running: store.running.value }).toEqual(before);
  });

  it('stop leaves the running game for its exit event', async () => {
    const { host, store } = await started({ running });
    host.respond('stop_game', null);
    await store.stop();
    expect(store.running.value?.gameId).toBe('ember');
  });

  it('claim takes the answered library; uninstall drops every record of the game', async () => {
    const { host, store } = await started({ installs: [installation('ember'), installation('moss'), installation('ember', { version: '0.9' })] });
    host.respond('claim_game', [libraryEntry('ember')]).respond('uninstall_game', null);
    await store.claim('ember');
    expect(store.owns('ember')).toBe(true);
    await store.uninstall('ember');
    expect(store.installs.value).toEqual([installation('moss')]);
  });
});

describe('derived values', () => {
  it('ownedGames follows the library order and leaves out games missing from the catalog', async () => {
    const { store } = await started({
      games: [catalogGame('a'), catalogGame('b')],
      library: [libraryEntry('b'), libraryEntry('gone'), libraryEntry('a')],
    });
    expect(store.ownedGames.value.map((g) => g.id)).toEqual(['b', 'a']);
  });

  it('signedIn and serverOffline are false without an account', () => {
    const store = new LauncherStore(new FakeHost());
    expect([store.signedIn.value, store.serverOffline.value]).toEqual([false, false]);
  });

  it.each([
    ['installed, other catalog version', '1.0.0', '0.9.0', true],
    ['a lower catalog version also counts', '1.0.0', '1.1.0', true],
    ['equal text', '1.0.0', '1.0.0', false],
    ['empty catalog version', '', '1.0.0', false],
    ['not installed', '1.0.0', null, false],
  ])('updateAvailable: %s', (_what, latest, installed, expected) => {
    const store = new LauncherStore(new FakeHost());
    store.catalog.value = [catalogGame('ember', { version: latest })];
    store.installs.value = installed === null ? [] : [installation('ember', { version: installed })];
    expect(store.updateAvailable('ember')).toBe(expected);
  });
});
