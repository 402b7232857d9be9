// The one place where the player acts on a single game: claim, install, follow and steer the
// download, update, play and stop. It shows exactly one case, chosen from the store's view of
// the game; it keeps no state of its own, so it changes only when the store does.
import { useId } from 'preact/hooks';
import { Icon } from '../design/Icon';
import { formatDuration } from '../format/durations';
import { percentOf } from '../format/numbers';
import { downloadStatusText } from '../format/texts';
import { useStore } from '../store/context';
import type { CatalogGame, DownloadItem } from '../store/types';
import { useFocusKeeper } from './focus';
import { ProgressBar } from './ProgressBar';
import './GameAction.css';

const otherRunsText = 'Ein anderes Spiel läuft gerade';

export function GameAction({ game }: { game: Pick<CatalogGame, 'id' | 'status' | 'version'> }) {
  const store = useStore();
  const id = game.id;
  // A case that replaces the button just pressed hands the focus to its own first control.
  const block = useFocusKeeper<HTMLDivElement>();
  const reasonId = useId();

  if (game.status === 'coming-soon') {
    return (
      <div class="action" ref={block}>
        <span class="soon">
          <Icon name="hourglass" size={18} />
          Demnächst
        </span>
      </div>
    );
  }

  if (!store.owns(id)) {
    return (
      <div class="action" ref={block}>
        <button type="button" class="btn btn-lg btn-primary" onClick={() => void store.claim(id)}>
          <Icon name="plus" size={18} stroke={2.2} />
          Holen
        </button>
      </div>
    );
  }

  const running = store.running.value;
  if (running && running.gameId === id) {
    const elapsedSeconds = (store.now.value - running.startedAt) / 1000;
    return (
      <div class="action" ref={block}>
        <span class="running-badge">
          <span class="running-dot" aria-hidden="true" />
          Läuft <span class="mono elapsed">{formatDuration(elapsedSeconds)}</span>
        </span>
        <button type="button" class="btn btn-lg btn-secondary" onClick={() => void store.stop()}>
          <Icon name="stop" size={16} />
          Beenden
        </button>
      </div>
    );
  }

  const item = store.activeDownload(id);
  if (item) {
    return (
      <div class="action" ref={block}>
        <DownloadBlock item={item} />
        <DownloadButton item={item} />
      </div>
    );
  }

  const installation = store.installation(id);
  if (installation && store.updateAvailable(id)) {
    return (
      <div class="action" ref={block}>
        <button type="button" class="btn btn-lg btn-primary" onClick={() => store.install(id)}>
          <Icon name="download" size={18} stroke={2} />
          Aktualisieren auf {game.version}
        </button>
        <button
          type="button"
          class="btn btn-lg btn-secondary"
          title={`Mit Version ${installation.version} spielen`}
          onClick={() => void store.play(id)}
        >
          <Icon name="play" size={16} stroke={1} filled />
          Spielen
        </button>
      </div>
    );
  }

  if (installation) {
    // While another game runs the button stays reachable, so its reason can be read; it is only
    // marked disabled, and a press does nothing.
    const otherRuns = running !== null;
    return (
      <div class="action" ref={block}>
        <button
          type="button"
          class="btn btn-lg btn-primary play"
          aria-disabled={otherRuns ? 'true' : undefined}
          aria-describedby={otherRuns ? reasonId : undefined}
          title={otherRuns ? otherRunsText : undefined}
          onClick={() => {
            if (!otherRuns) void store.play(id);
          }}
        >
          <Icon name="play" size={18} stroke={1} filled />
          Spielen
        </button>
        {otherRuns && (
          <span id={reasonId} hidden>
            {otherRunsText}
          </span>
        )}
      </div>
    );
  }

  return (
    <div class="action" ref={block}>
      <button type="button" class="btn btn-lg btn-primary" onClick={() => store.install(id)}>
        <Icon name="download" size={18} stroke={2} />
        Installieren
      </button>
    </div>
  );
}

function DownloadBlock({ item }: { item: DownloadItem }) {
  const statusId = useId();
  const failed = item.state === 'failed';
  const percent = percentOf(item.doneBytes, item.totalBytes);
  return (
    <div class="download-block">
      <div class="download-line">
        <span id={statusId} class={failed ? 'download-status failed' : 'download-status'}>
          {downloadStatusText(item)}
        </span>
        {!failed && <span class="mono download-percent">{percent} %</span>}
      </div>
      <ProgressBar percent={percent} labelledBy={statusId} />
    </div>
  );
}

function DownloadButton({ item }: { item: DownloadItem }) {
  const store = useStore();
  const id = item.gameId;
  if (item.state === 'failed') {
    return (
      <button type="button" class="btn btn-lg btn-primary" onClick={() => store.resume(id)}>
        <Icon name="refresh" size={16} />
        Erneut versuchen
      </button>
    );
  }
  if (item.state === 'paused') {
    return (
      <button type="button" class="btn btn-lg btn-secondary" onClick={() => store.resume(id)}>
        <Icon name="play" size={16} stroke={1} filled />
        Fortsetzen
      </button>
    );
  }
  if (item.phase === 'unpack') return null;
  return (
    <button type="button" class="btn btn-lg btn-secondary" onClick={() => store.pause(id)}>
      <Icon name="pause" size={16} />
      Pausieren
    </button>
  );
}
