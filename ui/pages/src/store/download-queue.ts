// The page's download queue. The core would install several games side by side; the page
// runs one install_game at a time, newest items at the front of the list, and starts the
// oldest waiting item whenever an install ends. The list is replaced whole on every change.
import { computed, signal, type Signal } from '@preact/signals';
import { errorText } from '../format/texts';
import type { LauncherCommands } from './commands';
import type { CatalogGame, DownloadItem, InstallProgress, Installation } from './types';

export interface DownloadQueueDeps {
  commands: Pick<LauncherCommands, 'installGame' | 'pauseInstall' | 'cancelInstall'>;
  /** The catalog game with that id, if any. */
  game(id: string): CatalogGame | undefined;
  /** The store's installed games; a finished install replaces the game's record here. */
  installs: Signal<Installation[]>;
  showNotice(text: string): void;
  /** Page clock in milliseconds. */
  clock(): number;
}

type ItemFields = Partial<Omit<DownloadItem, 'gameId'>>;

const ignore = () => {};

export class DownloadQueue {
  readonly downloads = signal<DownloadItem[]>([]);
  readonly activeDownloads = computed(() => this.downloads.value.filter((item) => item.state !== 'done'));

  constructor(private readonly deps: DownloadQueueDeps) {}

  /** The game's item that is not finished, if any. */
  activeDownload(gameId: string): DownloadItem | undefined {
    return this.downloads.value.find((item) => item.gameId === gameId && item.state !== 'done');
  }

  install(gameId: string): void {
    const game = this.deps.game(gameId);
    if (!game || game.status !== 'available' || this.activeDownload(gameId)) return;
    const busy = this.downloading();
    const item: DownloadItem = {
      gameId,
      version: game.version,
      isUpdate: this.deps.installs.value.some((record) => record.gameId === gameId),
      phase: 'game',
      totalBytes: game.sizeBytes,
      doneBytes: 0,
      bytesPerSecond: 0,
      state: 'queued',
      error: null,
      finishedAt: null,
      archiveBytes: 0,
    };
    this.downloads.value = [item, ...this.downloads.value];
    if (!busy) this.start(gameId);
  }

  pause(gameId: string): void {
    const item = this.activeDownload(gameId);
    if (item?.state === 'downloading') this.deps.commands.pauseInstall(gameId).catch(ignore);
    else if (item?.state === 'queued') this.patch(gameId, { state: 'paused' });
  }

  resume(gameId: string): void {
    const item = this.activeDownload(gameId);
    if (!item || item.state === 'downloading') return;
    const busy = this.downloading();
    this.patch(gameId, { state: 'queued', error: null });
    if (!busy) this.start(gameId);
  }

  cancel(gameId: string): void {
    const item = this.activeDownload(gameId);
    if (!item) return;
    this.deps.commands.cancelInstall(gameId).catch(ignore);
    // A running install goes when the core answers "CANCELLED"; no other state has one.
    if (item.state !== 'downloading') this.remove(item);
  }

  clearFinished(): void {
    this.downloads.value = this.downloads.value.filter((item) => item.state !== 'done');
  }

  applyProgress(progress: InstallProgress): void {
    const { gameId, phase, doneBytes, totalBytes, bytesPerSecond } = progress;
    // Only the install's answer finishes an item.
    if (phase === 'done') return;
    // Unpacking is reported as 0 of 1 bytes: the item keeps the download's counts, a full bar.
    if (phase === 'unpack') {
      this.patch(gameId, { phase, bytesPerSecond: 0 });
      return;
    }
    const counts = { phase, doneBytes, totalBytes, bytesPerSecond };
    this.patch(gameId, phase === 'game' ? { ...counts, archiveBytes: doneBytes } : counts);
  }

  /** New items go to the front, so the one nearest the end has waited longest. */
  private oldestQueued(): DownloadItem | undefined {
    const list = this.downloads.value;
    for (let i = list.length - 1; i >= 0; i--) if (list[i].state === 'queued') return list[i];
    return undefined;
  }

  private downloading(): boolean {
    return this.downloads.value.some((item) => item.state === 'downloading');
  }

  /**
   * Marks the game's item as downloading and calls install_game for it. The switch happens
   * before this returns, so the caller's check that nothing downloads and the switch form one
   * step with nothing in between.
   */
  private start(gameId: string): void {
    this.patch(gameId, { state: 'downloading', error: null });
    void this.run(gameId);
  }

  private async run(gameId: string): Promise<void> {
    try {
      const record = await this.deps.commands.installGame(gameId);
      this.deps.installs.value = [...this.deps.installs.value.filter((r) => r.gameId !== gameId), record];
      this.patch(gameId, {
        state: 'done',
        phase: 'done',
        bytesPerSecond: 0,
        finishedAt: new Date(this.deps.clock()).toISOString(),
      });
    } catch (failure) {
      const text = errorText(failure);
      if (text === 'PAUSED') {
        this.patch(gameId, { state: 'paused', bytesPerSecond: 0 });
      } else if (text === 'CANCELLED') {
        const item = this.activeDownload(gameId);
        if (item) this.remove(item);
      } else {
        this.patch(gameId, { state: 'failed', bytesPerSecond: 0, error: text });
        this.deps.showNotice(`${this.deps.game(gameId)?.name ?? gameId}: ${text}`);
      }
    }
    const next = this.oldestQueued();
    if (next && !this.downloading()) this.start(next.gameId);
  }

  /** Replaces the game's active item by a copy with the fields set; finished items never change. */
  private patch(gameId: string, fields: ItemFields): void {
    const item = this.activeDownload(gameId);
    if (!item) return;
    this.downloads.value = this.downloads.value.map((each) => (each === item ? { ...item, ...fields } : each));
  }

  private remove(item: DownloadItem): void {
    this.downloads.value = this.downloads.value.filter((each) => each !== item);
  }
}
