// Everything the main page knows about the launcher, fetched afresh at every start. State
// members are signals that are always replaced whole; derived members are computed. Only the
// store calls commands and listens to events; the views read it and call its actions.
import { computed, signal, type Signal } from '@preact/signals';
import { errorText } from '../format/texts';
import { createCommands, type LauncherCommands } from './commands';
import { DownloadQueue } from './download-queue';
import type { HostApi } from './host-api';
import type { LauncherStoreApi } from './store-api';
import type {
  AccountStatus,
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

type Timer = ReturnType<typeof setTimeout>;

export class LauncherStore implements LauncherStoreApi {
  readonly commands: LauncherCommands;

  readonly ready = signal(false);
  readonly route = signal<Route>({ name: 'library' });
  readonly catalog = signal<CatalogGame[]>([]);
  readonly catalogOffline = signal(false);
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
   * the account and the rest. A failure leaves `ready` false for good.
   */
  async init(): Promise<void> {
    const c = this.commands;
    await Promise.all([
      c.onInstallProgress((progress) => this.queue.applyProgress(progress)),
      c.onGameExited((exited) => this.gameExited(exited)),
      c.onLibraryChanged((library) => {
        this.library.value = library;
      }),
      c.onAccountChanged((account) => this.applyAccount(account)),
    ]);
    this.account.value = await c.accountStatus();
    const catalog = c.getCatalog(false).catch((failure) => {
      this.showNotice(`Shop konnte nicht geladen werden: ${errorText(failure)}`);
      return null;
    });
    const [answer, library, installs, running] = await Promise.all([catalog, c.getLibrary(), c.getInstalls(), c.runningGame()]);
    if (answer) this.catalog.value = answer.games;
    this.library.value = library;
    this.installs.value = installs;
    if (running) {
      this.running.value = this.runningRecord(running);
      this.syncTicker();
    }
    if (library.length === 0) this.route.value = { name: 'shop' };
    this.ready.value = true;
    void this.refreshCatalog();
  }

  async refreshCatalog(): Promise<void> {
    try {
      const answer = await this.commands.getCatalog(true);
      this.catalog.value = answer.games;
      this.catalogOffline.value = answer.offline;
    } catch (failure) {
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

  async login(email: string, password: string): Promise<string | null> {
    let account: AccountStatus;
    try {
      account = await this.commands.login(email, password);
    } catch (failure) {
      return errorText(failure);
    }
    this.account.value = account;
    try {
      this.library.value = await this.commands.getLibrary();
    } catch (failure) {
      // Signed in all the same; the form is gone, so the notice tells of it.
      this.showNotice(errorText(failure));
    }
    this.route.value = this.library.value.length === 0 ? { name: 'shop' } : { name: 'library' };
    void this.refreshCatalog();
    return null;
  }

  async logout(force: boolean): Promise<'unsent' | null> {
    try {
      await this.commands.logout(force);
    } catch (failure) {
      const text = errorText(failure);
      if (text === 'UNSENT') return 'unsent';
      this.showNotice(text);
    }
    try {
      this.applyAccount(await this.commands.accountStatus());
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

  /** Launches the game; does nothing while a game runs. */
  async play(gameId: string): Promise<void> {
    if (this.running.value !== null) return;
    try {
      const info = await this.commands.launchGame(gameId);
      this.running.value = this.runningRecord(info);
      this.syncTicker();
    } catch (failure) {
      this.showNotice(errorText(failure));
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
    this.running.value = null;
    this.syncTicker();
    if (exited.entry) this.replaceEntry(exited.entry);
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
