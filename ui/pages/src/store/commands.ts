// The page's only road to the core: one wrapper per command and one subscription per event,
// over the host handed in. Each wrapper passes its arguments under exactly the core's names
// and yields the answer, or rejects with the core's rejection value unchanged.
import type { HostApi, Unsubscribe } from './host-api';
import type { WebsiteCommands } from './store-api';
import type {
  AccountStatus,
  CatalogAnswer,
  GameExited,
  InstallProgress,
  Installation,
  LibraryEntry,
  RunningGameInfo,
} from './types';

export interface LauncherCommands extends WebsiteCommands {
  waitForStartup(): Promise<null>;
  accountStatus(): Promise<AccountStatus>;
  login(email: string, password: string): Promise<AccountStatus>;
  /** Rejects with exactly "UNSENT" when unsent entries would be lost. */
  logout(force: boolean): Promise<null>;
  openWebsite(page: 'signup' | 'reset'): Promise<null>;
  getCatalog(refresh: boolean): Promise<CatalogAnswer>;
  getLibrary(): Promise<LibraryEntry[]>;
  /** Answers the whole library. */
  claimGame(gameId: string): Promise<LibraryEntry[]>;
  getInstalls(): Promise<Installation[]>;
  /** Rejects with exactly "PAUSED" or "CANCELLED" when stopped on request. */
  installGame(gameId: string): Promise<Installation>;
  pauseInstall(gameId: string): Promise<null>;
  cancelInstall(gameId: string): Promise<null>;
  uninstallGame(gameId: string): Promise<null>;
  launchGame(gameId: string): Promise<RunningGameInfo>;
  stopGame(): Promise<null>;
  runningGame(): Promise<RunningGameInfo | null>;

  onInstallProgress(handler: (progress: InstallProgress) => void): Promise<Unsubscribe>;
  onGameExited(handler: (exited: GameExited) => void): Promise<Unsubscribe>;
  onLibraryChanged(handler: (library: LibraryEntry[]) => void): Promise<Unsubscribe>;
  onAccountChanged(handler: (account: AccountStatus) => void): Promise<Unsubscribe>;
}

export function createCommands(host: HostApi): LauncherCommands {
  return {
    waitForStartup: () => host.invoke('wait_for_startup'),
    accountStatus: () => host.invoke('account_status'),
    login: (email, password) => host.invoke('login', { email, password }),
    logout: (force) => host.invoke('logout', { force }),
    openWebsite: (page) => host.invoke('open_website', { page }),
    getCatalog: (refresh) => host.invoke('get_catalog', { refresh }),
    getLibrary: () => host.invoke('get_library'),
    claimGame: (gameId) => host.invoke('claim_game', { gameId }),
    getInstalls: () => host.invoke('get_installs'),
    installGame: (gameId) => host.invoke('install_game', { gameId }),
    pauseInstall: (gameId) => host.invoke('pause_install', { gameId }),
    cancelInstall: (gameId) => host.invoke('cancel_install', { gameId }),
    uninstallGame: (gameId) => host.invoke('uninstall_game', { gameId }),
    launchGame: (gameId) => host.invoke('launch_game', { gameId }),
    stopGame: () => host.invoke('stop_game'),
    runningGame: () => host.invoke('running_game'),

    onInstallProgress: (handler) => host.listen('install-progress', handler),
    onGameExited: (handler) => host.listen('game-exited', handler),
    onLibraryChanged: (handler) => host.listen('library-changed', handler),
    onAccountChanged: (handler) => host.listen('account-changed', handler),
  };
}
