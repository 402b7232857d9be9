// Everything the main page knows about the launcher, fetched afresh at every start. State
// members are signals that are always replaced whole; derived members are computed. Only the
// store calls commands and listens to events; the views read it and call its actions.
import { batch, computed, signal, type Signal } from '@preact/signals';
import { errorText } from '../format/texts';
import { createCommands, type LauncherCommands } from './commands';
import { DownloadQueue } from './download-queue';
import type { HostApi } from './host-api';
import type { LauncherStoreApi } from './store-api';
import type {
  AccountStatus,
  CatalogAnswer,
  CatalogGame,
  GameExited,
  Installation,
  LibraryEntry,
  Notice,
  NoticeKind,
  Route,
  RunningGameInfo,
  RunningRecord,
} from './types';

export interface LauncherStoreOptions {
  /** Page clock in milliseconds since the Unix epoch; Date.now by default. */
  clock?: () => number;
}

/** How long a notice stays, counted from when it was raised. */
export const NOTICE_MS = 7000;
const TICK_MS = 1000;

function sameGames(a: CatalogGame[], b: CatalogGame[]): boolean {
  return a.length === b.length && JSON.stringify(a) === JSON.stringify(b);
}

type Timer = ReturnType<typeof setTimeout>;

/**
 * Counts the core's events that replace one member. A read takes a mark when it is sent and
 * applies its answer only while the mark holds: what an event brought after the read was sent
 * is newer than the answer, and wins.
 */
class EventCount {
  private count = 0;

  seen(): void {
    this.count++;
  }

  /** True while no event has come in since this call. */
  mark(): () => boolean {
    const at = this.count;
    return () => this.count === at;
  }
}

export class LauncherStore implements LauncherStoreApi {
  readonly commands: LauncherCommands;

  readonly ready = signal(false);
  readonly route = signal<Route>({ name: 'library' });
  readonly catalog = signal<CatalogGame[]>([]);
  readonly catalogOffline = signal(false);
  /** True until the first answer of the catalog (or its failure) has been applied. */
  readonly catalogLoading = signal(true);
  readonly library = signal<LibraryEntry[]>([]);
  readonly installs = signal<Installation[]>([]);
  readonly account = signal<AccountStatus | null>(null);
  readonly running = signal<RunningRecord | null>(null);
  readonly notice = signal<Notice | null>(null);
  readonly now: Signal<number>;

  readonly signedIn = computed(() => this.account.value?.signedIn ?? false);
  readonly serverOffline = computed(() => this.account.value !== null && !this.account.value.online);
  readonly ownedGames = computed(() => {
    const catalog = this.catalog.value;
    return this.library.value.flatMap((entry) => catalog.find((game) => game.id === entry.gameId) ?? []);
  });

  private readonly queue: DownloadQueue;
  private readonly clock: () => number;
  private lastLibraryGameId: string | null = null;
  private ticker: Timer | null = null;
  private noticeTimer: Timer | null = null;
  private readonly accountEvents = new EventCount();
  private readonly libraryEvents = new EventCount();
  private readonly exitEvents = new EventCount();
  // Catalog calls are numbered as they start. An outcome is applied unless the outcome of a call
  // started after it has been applied already, so a late answer never brings older games, or an
  // old failure, back over a newer answer.
  private catalogCallsStarted = 0;
  private catalogCallApplied = 0;
  // While a sign-in is under way, "account-changed" is kept here instead of being applied: the
  // account, the library and the route change together once the library has been read.
  private signingIn = 0;
  private heldAccount: AccountStatus | null = null;
  private launching = false;

  constructor(host: HostApi, options: LauncherStoreOptions = {}) {
    this.clock = options.clock ?? (() => Date.now());
    this.now = signal(this.clock());
    this.commands = createCommands(host);
    this.queue = new DownloadQueue({
      commands: this.commands,
      game: (id) => this.game(id),
      installs: this.installs,
      showNotice: (text) => this.showNotice(text),
      clock: this.clock,
    });
  }

  get downloads() {
    return this.queue.downloads;
  }

  get activeDownloads() {
    return this.queue.activeDownloads;
  }

  // Queries

  game(id: string): CatalogGame | undefined {
    return this.catalog.value.find((game) => game.id === id);
  }

  entry(id: string): LibraryEntry | undefined {
    return this.library.value.find((entry) => entry.gameId === id);
  }

  installation(id: string): Installation | undefined {
    return this.installs.value.find((record) => record.gameId === id);
  }

  activeDownload(id: string) {
    return this.queue.activeDownload(id);
  }

  /** Installed, and the catalog names another version (any other text, higher or lower). */
  updateAvailable(id: string): boolean {
    const installed = this.installation(id);
    const latest = this.game(id)?.version;
    return installed !== undefined && !!latest && installed.version !== latest;
  }

  owns(id: string): boolean {
    return this.entry(id) !== undefined;
  }

  isRunning(id: string): boolean {
    return this.running.value?.gameId === id;
  }

  // Start

  /**
   * Subscribes to the core's events first, so nothing sent from then on is missed, then reads
   * the account and the rest. Completes once the account and the local reads are in: the
   * catalog's first answer is applied whenever it arrives, and the refresh follows it. A failure
   * leaves `ready` false for good.
   */
  async init(): Promise<void> {
    const c = this.commands;
    await Promise.all([
      c.onInstallProgress((progress) => this.queue.applyProgress(progress)),
      c.onGameExited((exited) => this.gameExited(exited)),
      c.onLibraryChanged((library) => this.libraryChanged(library)),
      c.onAccountChanged((account) => this.accountChanged(account)),
    ]);
    const accountUnchanged = this.accountEvents.mark();
    const account = await c.accountStatus();
    if (accountUnchanged()) this.account.value = account;

    const firstCatalog = this.loadCatalog(false);
    const libraryUnchanged = this.libraryEvents.mark();
    const noExit = this.exitEvents.mark();
    const [library, installs, running] = await Promise.all([c.getLibrary(), c.getInstalls(), c.runningGame()]);
    if (libraryUnchanged()) this.library.value = library;
    this.installs.value = installs;
    if (running && noExit()) {
      this.running.value = this.runningRecord(running);
      this.syncTicker();
    }
    if (this.library.value.length === 0) this.route.value = { name: 'shop' };
    this.ready.value = true;
    void firstCatalog.then(() => this.refreshCatalog());
  }

  async refreshCatalog(): Promise<void> {
    await this.loadCatalog(true);
  }

  /** One `get_catalog` call; never rejects. Without `refresh` it is the first answer of `init`. */
  private async loadCatalog(refresh: boolean): Promise<void> {
    const call = ++this.catalogCallsStarted;
    let answer: CatalogAnswer | null = null;
    let failure: unknown = null;
    try {
      answer = await this.commands.getCatalog(refresh);
    } catch (reason) {
      failure = reason;
    }
    if (call < this.catalogCallApplied) return;
    this.catalogCallApplied = call;
    this.catalogLoading.value = false;
    if (answer) {
      // A refresh that brings the same games keeps the catalog, so no view is drawn again.
      if (!sameGames(this.catalog.value, answer.games)) this.catalog.value = answer.games;
      if (refresh) this.catalogOffline.value = answer.offline;
    } else if (!refresh) {
      this.showNotice(`Shop konnte nicht geladen werden: ${errorText(failure)}`);
    } else {
      this.catalogOffline.value = true;
      if (this.catalog.value.length === 0) this.showNotice(`Shop nicht erreichbar: ${errorText(failure)}`);
    }
  }

  // Views and notices

  navigate(route: Route): void {
    if (route.name !== 'library') {
      this.route.value = route;
      return;
    }
    const gameId = route.gameId ?? this.lastLibraryGameId ?? this.library.value[0]?.gameId;
    if (gameId === undefined) {
      this.route.value = { name: 'library' };
      return;
    }
    this.lastLibraryGameId = gameId;
    this.route.value = { name: 'library', gameId };
  }

  showNotice(text: string, kind: NoticeKind = 'error'): void {
    this.notice.value = { text, kind };
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      this.notice.value = null;
    }, NOTICE_MS);
  }

  /** Hides the notice at once; its timer runs on and later clears an empty notice. */
  dismissNotice(): void {
    this.notice.value = null;
  }

  // Account

  /**
   * Signs in, reads the library, and then sets the account, the library and the route in one
   * step, so the shell goes from the sign-in form straight to the chosen view. A sign-in that
   * fails while the core reports a signed-in account meanwhile takes the same road.
   */
  async login(email: string, password: string): Promise<string | null> {
    this.signingIn++;
    let account: AccountStatus | null = null;
    let failure: string | null = null;
    try {
      account = await this.commands.login(email, password);
    } catch (reason) {
      failure = errorText(reason);
    }
    let library: LibraryEntry[] | null = null;
    if ((this.heldAccount ?? account)?.signedIn) {
      const libraryUnchanged = this.libraryEvents.mark();
      try {
        const answer = await this.commands.getLibrary();
        if (libraryUnchanged()) library = answer;
      } catch (reason) {
        // Signed in all the same; the form is gone, so the notice tells of it.
        this.showNotice(errorText(reason));
      }
    }
    // What the core said after the sign-in was sent is at least as new as its answer.
    const held = --this.signingIn === 0 ? this.takeHeldAccount() : null;
    const status = held ?? account;
    if (status === null) return failure;
    if (!status.signedIn) {
      // Signed out meanwhile (or never signed in): nothing to show but the form.
      this.applyAccount(status);
      return failure;
    }
    batch(() => {
      if (library) this.library.value = library;
      this.route.value = this.library.value.length === 0 ? { name: 'shop' } : { name: 'library' };
      this.applyAccount(status);
    });
    void this.refreshCatalog();
    return failure; // null when the call itself succeeded
  }

  async logout(force: boolean): Promise<'unsent' | null> {
    try {
      await this.commands.logout(force);
    } catch (failure) {
      const text = errorText(failure);
      if (text === 'UNSENT') return 'unsent';
      this.showNotice(text);
    }
    const accountUnchanged = this.accountEvents.mark();
    try {
      const account = await this.commands.accountStatus();
      if (accountUnchanged()) this.applyAccount(account);
    } catch (failure) {
      this.showNotice(errorText(failure));
    }
    return null;
  }

  async claim(gameId: string): Promise<void> {
    try {
      this.library.value = await this.commands.claimGame(gameId);
    } catch (failure) {
      this.showNotice(errorText(failure));
    }
  }

  // Downloads

  install(gameId: string): void {
    this.queue.install(gameId);
  }

  pause(gameId: string): void {
    this.queue.pause(gameId);
  }

  resume(gameId: string): void {
    this.queue.resume(gameId);
  }

  cancel(gameId: string): void {
    this.queue.cancel(gameId);
  }

  clearFinishedDownloads(): void {
    this.queue.clearFinished();
  }

  // Installed games

  async uninstall(gameId: string): Promise<void> {
    try {
      await this.commands.uninstallGame(gameId);
      this.installs.value = this.installs.value.filter((record) => record.gameId !== gameId);
    } catch (failure) {
      this.showNotice(errorText(failure));
    }
  }

  /** Launches the game; does nothing while a game runs or a launch is under way. */
  async play(gameId: string): Promise<void> {
    if (this.running.value !== null || this.launching) return;
    this.launching = true;
    try {
      const info = await this.commands.launchGame(gameId);
      this.running.value = this.runningRecord(info);
      this.syncTicker();
    } catch (failure) {
      this.showNotice(errorText(failure));
    } finally {
      this.launching = false;
    }
  }

  /** Asks the core to stop the game; `running` is cleared by its exit event. */
  async stop(): Promise<void> {
    try {
      await this.commands.stopGame();
    } catch (failure) {
      this.showNotice(errorText(failure));
    }
  }

  // Event handlers and helpers

  private gameExited(exited: GameExited): void {
    this.exitEvents.seen();
    this.running.value = null;
    this.syncTicker();
    if (exited.entry) this.replaceEntry(exited.entry);
  }

  private libraryChanged(library: LibraryEntry[]): void {
    this.libraryEvents.seen();
    this.library.value = library;
  }

  private accountChanged(account: AccountStatus): void {
    this.accountEvents.seen();
    if (this.signingIn > 0) this.heldAccount = account;
    else this.applyAccount(account);
  }

  private takeHeldAccount(): AccountStatus | null {
    const held = this.heldAccount;
    this.heldAccount = null;
    return held;
  }

  private applyAccount(account: AccountStatus): void {
    this.account.value = account;
    if (!account.signedIn) this.library.value = [];
  }

  /** Replaces the game's library entry; a game not in the library is not added. */
  private replaceEntry(entry: LibraryEntry): void {
    if (!this.owns(entry.gameId)) return;
    this.library.value = this.library.value.map((each) => (each.gameId === entry.gameId ? entry : each));
  }

  /** The start on the page clock, from the time the core says the game has run. */
  private runningRecord(info: RunningGameInfo): RunningRecord {
    return { gameId: info.gameId, startedAt: this.clock() - info.elapsedSeconds * 1000 };
  }

  /** Keeps the one-second clock running exactly while a game runs. */
  private syncTicker(): void {
    if (this.running.value !== null && this.ticker === null) {
      this.ticker = setInterval(() => {
        this.now.value = this.clock();
      }, TICK_MS);
    } else if (this.running.value === null && this.ticker !== null) {
      clearInterval(this.ticker);
      this.ticker = null;
    }
  }
}
