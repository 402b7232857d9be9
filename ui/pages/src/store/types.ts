// The records the core sends to the main page, and the page's own records. Keys are exactly
// the core's (camel case); the page never changes a record in place.

export type GameStatus = 'available' | 'coming-soon';

export interface Achievement {
  id: string;
  name: string;
  description: string;
}

export interface ReleaseNote {
  version: string;
  /** A date ("2024-03-05") or a time text; may be empty. */
  date: string;
  title: string | null;
  items: string[];
}

export interface CatalogGame {
  id: string;
  name: string;
  tagline: string;
  description: string;
  status: GameStatus | string;
  /** Empty when the catalog knows no version. */
  version: string;
  sizeBytes: number;
  tags: string[];
  /** Two colour texts: cells, core fill and centre glow; core outline and corner glow. */
  palette: [string, string];
  achievements: Achievement[];
  releaseNotes: ReleaseNote[];
}

export interface CatalogAnswer {
  games: CatalogGame[];
  offline: boolean;
}

export interface LibraryEntry {
  gameId: string;
  addedAt: string;
  /** Total seconds played ÷ 60, not rounded. */
  playtimeMinutes: number;
  lastPlayedAt: string | null;
  /** Achievement id → unlock time text, keys ascending. */
  unlocked: Record<string, string>;
}

export interface Installation {
  gameId: string;
  version: string;
  installedAt: string;
  packFile: string;
  runtime: string;
}

export interface AccountStatus {
  signedIn: boolean;
  username: string | null;
  memberSince: string | null;
  online: boolean;
  pending: number;
}

export interface RunningGameInfo {
  gameId: string;
  startedAt: string;
  elapsedSeconds: number;
}

export type InstallPhase = 'game' | 'unpack' | 'runtime' | 'done';

/** Payload of "install-progress". */
export interface InstallProgress {
  gameId: string;
  phase: InstallPhase;
  doneBytes: number;
  totalBytes: number;
  bytesPerSecond: number;
}

/** Payload of "game-exited". */
export interface GameExited {
  gameId: string;
  seconds: number;
  entry: LibraryEntry | null;
}

export type DownloadState = 'queued' | 'downloading' | 'paused' | 'failed' | 'done';

/** One item of the page-side download queue (keys in this order). */
export interface DownloadItem {
  gameId: string;
  version: string;
  isUpdate: boolean;
  phase: InstallPhase;
  /**
   * Size of the file the current step transfers, and the bytes of it done, as last reported (the
   * total 0 when unknown). Unpacking keeps the game download's counts; the engine build's
   * download reports its own.
   */
  totalBytes: number;
  doneBytes: number;
  bytesPerSecond: number;
  state: DownloadState;
  error: string | null;
  /** ISO 8601 in UTC with milliseconds and "Z", once the install succeeded. */
  finishedAt: string | null;
  /** Bytes of the game's archive as its download last reported them (0 before); a finished row shows them. */
  archiveBytes: number;
}

export type Route =
  | { name: 'shop' }
  | { name: 'shop-game'; gameId: string }
  | { name: 'library'; gameId?: string }
  | { name: 'achievements' }
  | { name: 'downloads' }
  | { name: 'profile' };

export type RouteName = Route['name'];

/** The game that runs, as far as the page knows; `startedAt` is on the page clock (ms). */
export interface RunningRecord {
  gameId: string;
  startedAt: number;
}

export type NoticeKind = 'error' | 'info';

export interface Notice {
  text: string;
  kind: NoticeKind;
}
