// The page's download queue: the active items with their progress and controls, then the
// finished ones until the list is cleared. Everything here follows the store's items live.
import type { ComponentChildren } from 'preact';
import { useId } from 'preact/hooks';
import { Icon } from '../design/Icon';
import type { IconName } from '../design/icons';
import { formatDate } from '../format/dates';
import { formatDuration } from '../format/durations';
import { percentOf } from '../format/numbers';
import { formatBytes, formatSpeed } from '../format/sizes';
import { downloadStatusText } from '../format/texts';
import { useStore } from '../store/context';
import type { CatalogGame, DownloadItem } from '../store/types';
import { GameThumb } from './GameThumb';
import { ProgressBar } from './ProgressBar';
import './DownloadsView.css';

export function DownloadsView() {
  const store = useStore();
  const active = store.activeDownloads.value;
  const finished = store.downloads.value.filter((item) => item.state === 'done');
  const activeId = useId();
  const finishedId = useId();

  return (
    <div class="downloads-view scroll">
      <div class="downloads-page">
        <h1>Downloads</h1>

        <section class="downloads-section" aria-labelledby={activeId}>
          <h2 id={activeId} class="eyebrow">
            Aktiv
          </h2>
          {active.length === 0 ? (
            <p class="downloads-idle">Gerade lädt nichts. Installierst du ein Spiel, siehst du hier den Fortschritt.</p>
          ) : (
            active.map((item) => {
              const game = store.game(item.gameId);
              return game && <ActiveRow key={item.gameId} item={item} game={game} />;
            })
          )}
        </section>

        {finished.length > 0 && (
          <section class="downloads-section" aria-labelledby={finishedId}>
            <div class="downloads-section-head">
              <h2 id={finishedId} class="eyebrow">
                Fertig
              </h2>
              <button type="button" class="btn btn-sm btn-ghost" onClick={() => store.clearFinishedDownloads()}>
                Liste leeren
              </button>
            </div>
            {finished.map((item, index) => {
              const game = store.game(item.gameId);
              return game && <FinishedRow key={index} item={item} game={game} />;
            })}
          </section>
        )}
      </div>
    </div>
  );
}

function statusClass(item: DownloadItem): string {
  if (item.state === 'failed') return 'downloads-status failed';
  if (item.state === 'paused' || item.state === 'queued') return 'downloads-status paused';
  return 'downloads-status';
}

/**
 * "120 MB von 500 MB", and while bytes flow the speed and the time left. An unknown total (0)
 * shows the bytes done alone and no time left.
 */
function sizeLine(item: DownloadItem): string {
  const known = item.totalBytes > 0;
  const parts = [known ? `${formatBytes(item.doneBytes)} von ${formatBytes(item.totalBytes)}` : formatBytes(item.doneBytes)];
  if (item.state === 'downloading' && item.bytesPerSecond > 0) {
    parts.push(formatSpeed(item.bytesPerSecond));
    if (known) parts.push(`noch ${formatDuration((item.totalBytes - item.doneBytes) / item.bytesPerSecond)}`);
  }
  return parts.join(' · ');
}

interface RowProps {
  item: DownloadItem;
  game: CatalogGame;
  nameId: string;
  finished?: boolean;
  /** Right-aligned in the top line. */
  status?: ComponentChildren;
  /** At the row's right end. */
  end: ComponentChildren;
  children: ComponentChildren;
}

/** A row of either section: thumbnail, name and version, the section's own lines, its end. */
function Row({ item, game, nameId, finished, status, end, children }: RowProps) {
  return (
    <article class={finished ? 'downloads-row finished' : 'downloads-row'} aria-labelledby={nameId}>
      <GameThumb game={game} class="downloads-thumb" />
      <div class="downloads-body">
        <div class="downloads-top">
          <span id={nameId} class="downloads-name">
            {game.name}
          </span>
          <span class="downloads-version mono">{item.version}</span>
          {status}
        </div>
        {children}
      </div>
      {end}
    </article>
  );
}

function ActiveRow({ item, game }: { item: DownloadItem; game: CatalogGame }) {
  const store = useStore();
  const nameId = useId();
  const resumable = item.state === 'paused' || item.state === 'failed';
  const controls = (
    <div class="downloads-controls">
      {resumable ? (
        item.state === 'failed' ? (
          <IconButton icon="refresh" label="Erneut versuchen" onClick={() => store.resume(item.gameId)} />
        ) : (
          <IconButton icon="play" filled label="Fortsetzen" onClick={() => store.resume(item.gameId)} />
        )
      ) : (
        item.phase !== 'unpack' && <IconButton icon="pause" label="Pausieren" onClick={() => store.pause(item.gameId)} />
      )}
      <IconButton icon="close" label="Abbrechen" onClick={() => store.cancel(item.gameId)} />
    </div>
  );
  return (
    <Row item={item} game={game} nameId={nameId} status={<span class={statusClass(item)}>{downloadStatusText(item)}</span>} end={controls}>
      <ProgressBar percent={percentOf(item.doneBytes, item.totalBytes)} labelledBy={nameId} />
      {item.state === 'failed' && item.error ? (
        <p class="downloads-error">{item.error}</p>
      ) : (
        <p class="downloads-sizes mono">{sizeLine(item)}</p>
      )}
    </Row>
  );
}

function IconButton({ icon, label, filled, onClick }: { icon: IconName; label: string; filled?: boolean; onClick: () => void }) {
  return (
    <button type="button" class="downloads-button" aria-label={label} onClick={onClick}>
      <Icon name={icon} size={16} filled={filled} />
    </button>
  );
}

/**
 * The size of a finished game: its archive as downloaded. The item's byte counts may be the
 * engine build's by then; the catalog's size stands in only when no download was reported.
 */
function finishedSize(item: DownloadItem, game: CatalogGame): number {
  return item.archiveBytes > 0 ? item.archiveBytes : game.sizeBytes;
}

function FinishedRow({ item, game }: { item: DownloadItem; game: CatalogGame }) {
  const nameId = useId();
  const check = (
    <span class="downloads-done">
      <Icon name="check" size={20} />
    </span>
  );
  return (
    <Row item={item} game={game} nameId={nameId} finished end={check}>
      <p class="downloads-finished">
        {formatBytes(finishedSize(item, game))} · fertig am {item.finishedAt ? formatDate(item.finishedAt) : '–'}
      </p>
    </Row>
  );
}
