// The surface of LauncherStore that the views use. Members are signals: a view that reads
// `.value` re-renders when the member is replaced. Views never assign them.
import type { ReadonlySignal } from '@preact/signals';
import type {
  AccountStatus,
  CatalogGame,
  DownloadItem,
  Installation,
  LibraryEntry,
  Notice,
  NoticeKind,
  Route,
  RunningRecord,
} from './types';

/** The command wrappers the views may call themselves (only the sign-in form's links). */
export interface WebsiteCommands {
  openWebsite(page: 'signup' | 'reset'): Promise<null>;
}

export interface LauncherStoreApi {
  // State
  readonly ready: ReadonlySignal<boolean>;
  readonly route: ReadonlySignal<Route>;
  readonly catalog: ReadonlySignal<CatalogGame[]>;
  readonly catalogOffline: ReadonlySignal<boolean>;
  /** True until the catalog's first answer (or its failure) has come: the views say they load. */
  readonly catalogLoading: ReadonlySignal<boolean>;
  readonly library: ReadonlySignal<LibraryEntry[]>;
  readonly installs: ReadonlySignal<Installation[]>;
  readonly downloads: ReadonlySignal<DownloadItem[]>;
  readonly account: ReadonlySignal<AccountStatus | null>;
  readonly running: ReadonlySignal<RunningRecord | null>;
  readonly notice: ReadonlySignal<Notice | null>;
  /** Page clock (ms) of the running-time display, advanced once a second while a game runs. */
  readonly now: ReadonlySignal<number>;

  // Derived
  readonly signedIn: ReadonlySignal<boolean>;
  readonly serverOffline: ReadonlySignal<boolean>;
  readonly activeDownloads: ReadonlySignal<DownloadItem[]>;
  readonly ownedGames: ReadonlySignal<CatalogGame[]>;

  // Queries (read signals, so a view that calls them re-renders with them)
  game(id: string): CatalogGame | undefined;
  entry(id: string): LibraryEntry | undefined;
  installation(id: string): Installation | undefined;
  activeDownload(id: string): DownloadItem | undefined;
  updateAvailable(id: string): boolean;
  owns(id: string): boolean;
  isRunning(id: string): boolean;

  // Actions
  init(): Promise<void>;
  refreshCatalog(): Promise<void>;
  navigate(route: Route): void;
  showNotice(text: string, kind?: NoticeKind): void;
  dismissNotice(): void;
  /** Null on success, else the failure text for the sign-in form. */
  login(email: string, password: string): Promise<string | null>;
  /** Null, or "unsent" when the core refused because unsent entries would be lost. */
  logout(force: boolean): Promise<'unsent' | null>;
  claim(gameId: string): Promise<void>;
  install(gameId: string): void;
  pause(gameId: string): void;
  resume(gameId: string): void;
  cancel(gameId: string): void;
  clearFinishedDownloads(): void;
  uninstall(gameId: string): Promise<void>;
  play(gameId: string): Promise<void>;
  stop(): Promise<void>;

  readonly commands: WebsiteCommands;
}
