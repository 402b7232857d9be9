// Texts for failures and for the states of downloads and library games.
import type { LauncherStoreApi } from '../store/store-api';
import type { CatalogGame, DownloadItem } from '../store/types';
import { percentOf } from './numbers';

/** A rejection value as text: a text unchanged, an error its message, anything else its text form. */
export function errorText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  return String(value);
}

/** The price of a shop game: every game is free, one not out yet is "Bald verfügbar". */
export function priceText(game: Pick<CatalogGame, 'status'>): string {
  return game.status === 'coming-soon' ? 'Bald verfügbar' : 'Kostenlos';
}

/** An account's avatar letter: the name's first character in upper case, "?" without a name. */
export function initialOf(username: string | null | undefined): string {
  const first = username ? username.codePointAt(0) : undefined;
  // A letter outside the basic plane stays whole.
  return first === undefined ? '?' : String.fromCodePoint(first).toUpperCase();
}

/** The status word of a row of the download queue. */
export function downloadStatusText(item: Pick<DownloadItem, 'state' | 'phase' | 'isUpdate'>): string {
  switch (item.state) {
    case 'queued':
      return 'In der Warteschlange';
    case 'paused':
      return 'Pausiert';
    case 'failed':
      return 'Fehlgeschlagen';
    case 'done':
      return 'Fertig';
  }
  if (item.phase === 'runtime') return 'Lädt Godot (einmalig)';
  if (item.phase === 'unpack') return 'Entpackt';
  return item.isUpdate ? 'Lädt Update' : 'Lädt herunter';
}

export type LibraryStatusQueries = Pick<LauncherStoreApi, 'isRunning' | 'activeDownload' | 'updateAvailable' | 'installation'>;

/** The status line of a game in the library list. */
export function libraryStatusText(store: LibraryStatusQueries, gameId: string): string {
  if (store.isRunning(gameId)) return 'Läuft';
  const item = store.activeDownload(gameId);
  if (item) {
    if (item.state === 'paused') return 'Pausiert';
    if (item.state === 'queued') return 'Wartet';
    if (item.state === 'failed') return 'Fehlgeschlagen';
    if (item.phase === 'unpack') return 'Entpackt';
    return `Lädt ${percentOf(item.doneBytes, item.totalBytes)} %`;
  }
  if (store.updateAvailable(gameId)) return 'Update verfügbar';
  if (store.installation(gameId)) return 'Installiert';
  return 'Nicht installiert';
}

/** What the shop and a game page say until the catalog's first answer has come. */
export const shopLoadingText = 'Shop wird geladen …';
/** What the library and the profile say of the owned games until the catalog's first answer has come. */
export const gamesLoadingText = 'Spiele werden geladen …';
